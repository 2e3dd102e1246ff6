// The text of a PDF, page by page, through pdf.js. The library and its worker
// are large (together about as big as the rest of the page), so the module is
// loaded only when the first PDF arrives and kept for the page's life; the
// worker is served from our own origin beside the page's script.

import workerAsset from "pdfjs-dist/build/pdf.worker.mjs?url";
import { isWhiteSpaceCode, trimSpace } from "../matcher/words";

/** The few pieces of pdf.js that reading text needs. */
export interface PdfLibrary {
  GlobalWorkerOptions: { workerSrc: string };
  getDocument(source: { data: Uint8Array }): PdfLoadingTask;
}

export interface PdfLoadingTask {
  readonly promise: Promise<PdfDocument>;
  destroy(): Promise<void>;
}

export interface PdfDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<PdfPage>;
}

export interface PdfPage {
  // Items are text runs or marked-content markers; only runs carry `str`.
  getTextContent(): Promise<{ items: readonly object[] }>;
}

export type PdfTextExtractor = (bytes: Uint8Array) => Promise<string>;

const LINE_FEED = 0x0a;

/**
 * In every white-space run that holds a line feed after its first character,
 * the stretch from the run's start to its last line feed becomes one line
 * feed; whatever white space follows that line feed stays. The page join's
 * blank line and the white space ending the page before it collapse into one
 * line break this way. One pass over the text: as the pattern "\s+\n" it
 * rescanned a run without a line feed from each of its characters, time that
 * grew with the square of the run.
 */
export function foldLineBreakRuns(text: string): string {
  let out = "";
  let copied = 0;
  let i = 0;
  while (i < text.length) {
    if (!isWhiteSpaceCode(text.charCodeAt(i))) {
      i++;
      continue;
    }
    const start = i;
    let lastLineFeed = -1;
    for (i = start + 1; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (code === LINE_FEED) lastLineFeed = i;
      else if (!isWhiteSpaceCode(code)) break;
    }
    if (lastLineFeed >= 0) {
      out += text.slice(copied, start) + "\n";
      copied = lastLineFeed + 1;
    }
  }
  return copied === 0 ? text : out + text.slice(copied);
}

function itemText(item: object): string {
  const str = (item as { str?: unknown }).str;
  return str === undefined || str === null ? "" : String(str);
}

async function pageText(page: PdfPage): Promise<string> {
  const content = await page.getTextContent();
  return content.items
    .map(itemText)
    .filter((text) => text !== "")
    .join(" ");
}

/**
 * Makes a reader of PDF text over a library loaded on first use. A failed load
 * is not kept, so the next PDF tries again.
 */
export function createPdfTextExtractor(loadLibrary: () => Promise<PdfLibrary>, workerSrc: () => string): PdfTextExtractor {
  let library: Promise<PdfLibrary> | null = null;

  const loaded = (): Promise<PdfLibrary> => {
    if (library) return library;
    const loading = Promise.resolve().then(loadLibrary);
    library = loading;
    loading.catch(() => {
      if (library === loading) library = null;
    });
    return loading;
  };

  return async (bytes) => {
    const pdfjs = await loaded();
    pdfjs.GlobalWorkerOptions.workerSrc = workerSrc();
    const task = pdfjs.getDocument({ data: bytes });
    try {
      const document = await task.promise;
      const pages: string[] = [];
      for (let pageNumber = 1; pageNumber <= document.numPages; pageNumber++) {
        pages.push(await pageText(await document.getPage(pageNumber)));
      }
      return trimSpace(foldLineBreakRuns(pages.join("\n\n")));
    } finally {
      // Every loading task owns a worker; one left behind per import would
      // pile up for the rest of the show.
      try {
        await task.destroy();
      } catch {
        // The text (or the failure) is what the caller needs; a failed
        // clean-up has nothing to add to it.
      }
    }
  };
}

/** The worker's address on the page's own origin, next to the page's script. */
export function pdfWorkerSource(): string {
  return new URL(workerAsset, import.meta.url).href;
}

export const extractPdfText: PdfTextExtractor = createPdfTextExtractor(
  () => import("pdfjs-dist"),
  pdfWorkerSource,
);
