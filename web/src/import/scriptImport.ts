// Turning a file into the control window's script: by the open-file dialog
// or by a drop anywhere on the control window. Only the text is kept; no
// path, folder or recent-file list outlives the import.

import mammoth from "mammoth";
import { trimSpace } from "../matcher/words";
import { openFileDialog, readFileBytes, type OpenDialogOptions } from "../sync/bridge";
import { extractPdfText } from "./pdfText";

export { extractPdfText } from "./pdfText";

/** The two control-window setters an import changes. */
export interface ImportTarget {
  setScript(text: string): void;
  setStatusMessage(text: string): void;
}

export interface DroppedFiles {
  preventDefault(): void;
  dataTransfer: DataTransfer | null;
}

/**
 * The shell replays a refused desktop drop as a drop without files whose
 * data holds the refusal's text under this type.
 */
export const DROP_FAILURE_TYPE = "application/x-corvella-drop-failure";

export const SCRIPT_DIALOG_OPTIONS: OpenDialogOptions = Object.freeze({
  multiple: false,
  filters: Object.freeze([Object.freeze({ name: "Scripts", extensions: Object.freeze(["txt", "md", "docx", "pdf", "rtf"]) })]),
});

/**
 * The largest file an import reads. A video dropped by mistake would
 * otherwise be read whole, turned into millions of words in both windows and
 * sent with every change of state.
 */
export const MAX_IMPORT_BYTES = 128 * 1024 * 1024;

const MIB = 1024 * 1024;

function describeSize(bytes: number): string {
  const scaled = bytes >= 1024 * MIB ? `${(bytes / (1024 * MIB)).toFixed(1)} GiB` : `${(bytes / MIB).toFixed(1)} MiB`;
  return `${scaled} (${bytes} bytes)`;
}

/** The refusal of an oversized file, as a text like the shell's own errors. */
export function fileTooLargeText(size: number): string {
  return `The file is too large to import: ${describeSize(size)}; the limit is 128 MiB`;
}

// No other encoding is guessed: a BOM is dropped and anything malformed
// becomes U+FFFD, which is exactly what this decoder does.
function decodeUtf8(bytes: ArrayBuffer): string {
  return new TextDecoder("utf-8").decode(bytes);
}

/** The text of a script file, read by its extension in any letter case. */
export async function readScriptFile(file: File): Promise<string> {
  if (file.size > MAX_IMPORT_BYTES) throw fileTooLargeText(file.size);
  const name = file.name.toLowerCase();
  if (name.endsWith(".txt") || name.endsWith(".md") || name.endsWith(".rtf")) {
    return decodeUtf8(await file.arrayBuffer());
  }
  if (name.endsWith(".docx")) {
    const result = await mammoth.extractRawText({ arrayBuffer: await file.arrayBuffer() });
    return trimSpace(result.value);
  }
  if (name.endsWith(".pdf")) {
    return extractPdfText(new Uint8Array(await file.arrayBuffer()));
  }
  return decodeUtf8(await file.arrayBuffer());
}

/** A file object for bytes read by path, with no media type. */
export function makeNamedFile(name: string, bytes: Uint8Array): File {
  return new File([bytes as Uint8Array<ArrayBuffer>], name);
}

/** The part of a path after its last slash or backslash. */
export function fileNameOfPath(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/**
 * A failure as the status line shows it: an error object as its name and
 * message, the shell's error texts as they stand.
 */
export function failureText(failure: unknown): string {
  try {
    return String(failure);
  } catch {
    return Object.prototype.toString.call(failure);
  }
}

function applyImport(target: ImportTarget, text: string, name: string): void {
  target.setScript(text);
  target.setStatusMessage(`Imported ${name}`);
}

function reportFailure(target: ImportTarget, failure: unknown): void {
  target.setStatusMessage(`Import failed: ${failureText(failure)}`);
}

/** The "Import…" button: dialog, whole-file read, then the reading by name. Never rejects. */
export async function importViaDialog(target: ImportTarget): Promise<void> {
  try {
    const answer = await openFileDialog(SCRIPT_DIALOG_OPTIONS);
    // Cancelled, or not the one path asked for: nothing to import.
    if (typeof answer !== "string" || answer === "") return;
    const bytes = await readFileBytes(answer);
    const name = fileNameOfPath(answer);
    const text = await readScriptFile(makeNamedFile(name, bytes));
    applyImport(target, text, name);
  } catch (failure) {
    reportFailure(target, failure);
  }
}

/**
 * The control window's drop handler: the first dropped file becomes the
 * script. The browser's default is always cancelled, so neither a file nor
 * dragged text is ever opened or inserted. Never rejects.
 */
export async function importDroppedFile(event: DroppedFiles, target: ImportTarget): Promise<void> {
  event.preventDefault();
  const file = event.dataTransfer?.files?.[0];
  if (!file) {
    // A file dropped from the desktop that the shell would not read.
    const refusal = event.dataTransfer?.getData?.(DROP_FAILURE_TYPE);
    if (refusal) reportFailure(target, refusal);
    return;
  }
  try {
    const text = await readScriptFile(file);
    applyImport(target, text, file.name);
  } catch (failure) {
    reportFailure(target, failure);
  }
}
