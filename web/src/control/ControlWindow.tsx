// The page as it runs in the operator's window: the sidebar of panels, the
// script editor and the preview. The state and every action live in the
// control store; this file only lays them out.

import { memo, useDeferredValue } from "react";
import { importDroppedFile, importViaDialog } from "../import/scriptImport";
import { PrompterView } from "../prompter/PrompterView";
import { WELCOME_SCRIPT, type SyncState } from "../sync/syncState";
import { HotkeysPanel, LookPanel, MicrophonePanel, OutputPanel, PlaybackPanel } from "./SidebarPanels";
import type { ControlStore } from "./controlStore";
import { useControlWindow } from "./useControlWindow";

const ScriptPanel = memo(function ScriptPanel({ script, store }: { script: string; store: ControlStore }) {
  return (
    <section className="editor-panel">
      <div className="row between">
        <h2>Script</h2>
        <div className="row">
          <button type="button" onClick={() => void importViaDialog(store)}>
            Import…
          </button>
          <button type="button" onClick={() => store.setScript(WELCOME_SCRIPT)}>
            Sample
          </button>
        </div>
      </div>
      <textarea
        spellCheck={false}
        placeholder="Paste or import your script…"
        value={script}
        onChange={(event) => store.setScript(event.currentTarget.value)}
      />
      <p className="hint">Drop .txt, .md, .docx, or .pdf here</p>
    </section>
  );
});

const PreviewPanel = memo(function PreviewPanel({
  state,
  seekTo,
}: {
  state: SyncState;
  seekTo: (wordIndex: number) => void;
}) {
  return (
    <section className="preview-panel">
      <h2>Preview</h2>
      <div className="preview-frame">
        <PrompterView state={state} applyMirror={false} allowManualScroll onManualSeek={seekTo} />
      </div>
    </section>
  );
});

export default function ControlWindow() {
  const [store, state] = useControlWindow();
  const { settings } = state;
  // The preview of a long script costs far more to render than the rest of
  // the window. Rendered at lower priority, it never holds up the rest of
  // the window, and a burst of states (speech, auto scroll, a wheel) lets it
  // skip to the newest one.
  const previewState = useDeferredValue(state.syncState);

  return (
    <div
      className="control-layout"
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => void importDroppedFile(event, store)}
    >
      <aside className="sidebar">
        <header className="brand">
          <h1>Corvella</h1>
          <p>Voice-follow teleprompter for Windows</p>
        </header>
        <PlaybackPanel
          mode={state.mode}
          scrollSpeed={settings.scrollSpeed}
          inputLevel={state.inputLevel}
          statusMessage={state.statusMessage}
          store={store}
        />
        <MicrophonePanel devices={state.devices} deviceIndex={state.deviceIndex} modelPath={state.modelPath} store={store} />
        <OutputPanel
          monitors={state.monitors}
          monitorIndex={settings.monitorIndex}
          alwaysOnTop={settings.alwaysOnTop}
          store={store}
        />
        <LookPanel settings={settings} showPreview={state.showPreview} store={store} />
        <HotkeysPanel />
      </aside>
      <main className="main-pane">
        <ScriptPanel script={state.script} store={store} />
        {state.showPreview && <PreviewPanel state={previewState} seekTo={store.seekTo} />}
      </main>
    </div>
  );
}
