// Stands in for the prompter display in the control window's rendering
// tests (through vi.mock), keeping the props it was last rendered with.

import type { SyncState } from "../../sync/syncState";

export interface PreviewProps {
  state?: SyncState;
  applyMirror?: boolean;
  snapScroll?: boolean;
  onManualSeek?: (wordIndex: number) => void;
}

export const preview: { props: PreviewProps | null } = { props: null };

export function PrompterView(props: PreviewProps) {
  preview.props = props;
  return <div data-testid="preview" />;
}
