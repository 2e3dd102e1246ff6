// The operator's hot keys, as one table: the keys of each action, what it
// does, and how the Hotkeys panel names it. The key handler and the panel
// both read this table; the seek steps are the prompter window's own.

import { SEEK_KEYS } from "../sync/events";
import { steppedSetting } from "./controlRules";
import type { ControlStore } from "./controlStore";

export interface OperatorAction {
  /** The key values (`KeyboardEvent.key`) that start the action. */
  readonly keys: readonly string[];
  /** A physical key (`KeyboardEvent.code`) that starts it whatever the layout. */
  readonly code?: string;
  readonly run: (store: ControlStore) => void;
}

/** A key as the panel shows it, with the actions it stands for. */
export interface PanelKey {
  readonly label: string;
  readonly actions: readonly OperatorAction[];
}

/** One line of the Hotkeys panel: keys and the text between and after them. */
export type HotkeyLine = ReadonlyArray<PanelKey | string>;

function seekAction(key: string): OperatorAction {
  const words = SEEK_KEYS[key];
  return { keys: [key], run: (store) => store.seekBy(words) };
}

function stepAction(keys: readonly string[], setting: "scrollSpeed" | "fontSize", direction: 1 | -1): OperatorAction {
  return {
    keys,
    run: (store) =>
      store.updateSettings({ [setting]: steppedSetting(setting, store.getSnapshot().settings[setting], direction) }),
  };
}

export const HOTKEY_LINES: readonly HotkeyLine[] = [
  [{ label: "Space", actions: [{ keys: [], code: "Space", run: (store) => void store.toggleVoice() }] }, " voice start/stop"],
  [{ label: "S", actions: [{ keys: ["s", "S"], run: (store) => void store.toggleAutoScroll() }] }, " auto scroll"],
  [
    { label: "[", actions: [stepAction(["[", "{"], "scrollSpeed", -1)] },
    "/",
    { label: "]", actions: [stepAction(["]", "}"], "scrollSpeed", 1)] },
    " scroll speed",
  ],
  [{ label: "R", actions: [{ keys: ["r", "R"], run: (store) => store.resetFollow() }] }, " reset"],
  [
    {
      label: "M",
      actions: [
        {
          keys: ["m", "M"],
          run: (store) => store.updateSettings({ mirrorHorizontal: !store.getSnapshot().settings.mirrorHorizontal }),
        },
      ],
    },
    " mirror",
  ],
  [
    { label: "+/-", actions: [stepAction(["+", "="], "fontSize", 1), stepAction(["-", "_"], "fontSize", -1)] },
    " font size",
  ],
  [
    { label: "\u2191/\u2193", actions: [seekAction("ArrowUp"), seekAction("ArrowDown")] },
    " nudge \u00b7 ",
    { label: "PgUp/PgDn", actions: [seekAction("PageUp"), seekAction("PageDown")] },
    " jump",
  ],
  ["Wheel / rail drag = manual scroll"],
];

export const OPERATOR_ACTIONS: readonly OperatorAction[] = HOTKEY_LINES.flatMap((line) =>
  line.flatMap((part) => (typeof part === "string" ? [] : part.actions)),
);

/** The action a key press starts: the space bar by its code, every other key by its value. */
export function actionFor(event: Pick<KeyboardEvent, "key" | "code">): OperatorAction | undefined {
  return OPERATOR_ACTIONS.find((action) =>
    action.code !== undefined ? event.code === action.code : action.keys.includes(event.key),
  );
}
