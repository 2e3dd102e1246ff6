// The page as it runs in the operator's window: the sidebar of panels, the
// script editor and the preview. The state and every action live in
// useControlWindow; this file only lays them out.

import { memo, useDeferredValue, useMemo } from "react";
import { importDroppedFile, importViaDialog, type ImportTarget } from "../import/scriptImport";
import { PrompterView } from "../prompter/PrompterView";
import { WELCOME_SCRIPT, type SyncState } from "../sync/syncState";
import { HotkeysPanel, LookPanel, MicrophonePanel, OutputPanel, PlaybackPanel } from "./SidebarPanels";
import { useControlWindow, type ControlActions } from "./useControlWindow";

const ScriptPanel = memo(function ScriptPanel({
  script,
  actions,
  importTarget,
}: {
  script: string;
  actions: ControlActions;
  importTarget: ImportTarget;
}) {
  return (
    <section className="editor-panel">
      <div className="row between">
        <h2>Script</h2>
        <div className="row">
          <button type="button" onClick={() => void importViaDialog(importTarget)}>
            Import…
          </button>
          <button type="button" onClick={() => actions.setScript(WELCOME_SCRIPT)}>
            Sample
          </button>
        </div>
      </div>
      <textarea
        spellCheck={false}
        placeholder="Paste or import your script…"
        value={script}
        onChange={(event) => actions.setScript(event.currentTarget.value)}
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
  const model = useControlWindow();
  const { actions, settings } = model;
  // The preview of a long script costs far more to render than the rest of
  // the window. Rendered at lower priority, it never holds up the render
  // whose broadcast the prompter window waits for, and a burst of states
  // (speech, auto scroll, a wheel) lets it skip to the newest one.
  const previewState = useDeferredValue(model.syncState);
  const importTarget = useMemo<ImportTarget>(
    () => ({ setScript: actions.setScript, setStatusMessage: actions.setStatusMessage }),
    [actions],
  );

  return (
    <div
      className="control-layout"
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => void importDroppedFile(event, importTarget)}
    >
      <aside className="sidebar">
        <header className="brand">
          <h1>Corvella</h1>
          <p>Voice-follow teleprompter for Windows</p>
        </header>
        <PlaybackPanel
          mode={model.mode}
          scrollSpeed={settings.scrollSpeed}
          inputLevel={model.inputLevel}
          statusMessage={model.statusMessage}
          actions={actions}
        />
        <MicrophonePanel
          devices={model.devices}
          deviceIndex={model.deviceIndex}
          modelPath={model.modelPath}
          actions={actions}
        />
        <OutputPanel
          monitors={model.monitors}
          monitorIndex={settings.monitorIndex}
          alwaysOnTop={settings.alwaysOnTop}
          actions={actions}
        />
        <LookPanel settings={settings} showPreview={model.showPreview} actions={actions} />
        <HotkeysPanel />
      </aside>
      <main className="main-pane">
        <ScriptPanel script={model.script} actions={actions} importTarget={importTarget} />
        {model.showPreview && <PreviewPanel state={previewState} seekTo={actions.seekTo} />}
      </main>
    </div>
  );
}
