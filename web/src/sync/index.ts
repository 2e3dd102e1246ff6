export {
  DEFAULT_SETTINGS,
  INITIAL_PROMPTER_STATE,
  WELCOME_SCRIPT,
  normalizeSyncState,
} from "./syncState";
export type { PrompterMode, PrompterSettings, PrompterTheme, SyncState } from "./syncState";
export {
  ANY_TARGET,
  asrListDevices,
  asrStart,
  asrStop,
  broadcastSync,
  currentWindowLabel,
  emitEvent,
  getMonitors,
  invokeCommand,
  listenEvent,
  listenSync,
  NOT_BYTES,
  onAsrEvent,
  openFileDialog,
  openPrompterWindow,
  placePrompterOnMonitor,
  readFileBytes,
  resolveDefaultModelPath,
  setPrompterAlwaysOnTop,
} from "./bridge";
export type {
  BridgeEvent,
  CorvellaBridge,
  DialogFilter,
  EventHandler,
  MonitorEntry,
  OpenDialogOptions,
  Unlisten,
} from "./bridge";
export { isPrompterWindow } from "./windowRole";
export { SYNC_EVENT } from "./events";
