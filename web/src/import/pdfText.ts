// The text of a PDF, page by page, through pdf.js. The library and its worker
// are large (together about as big as the rest of the page), so the module is
// loaded only when the first PDF arrives and kept for the page's life; the
// worker is served from our own origin beside the page's script.

import workerAsset from "pdfjs-dist/build/pdf.worker.mjs?url";
import { WHITE_SPACE_CLASS, trimSpace } from "../matcher/words";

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

// A run of white space with a line feed somewhere after its first character,
// up to its last line feed; the page join's blank line and whatever white
// space ends the page before it collapse into one line break this way.
const SPACE_UP_TO_LAST_LINE_FEED = new RegExp(`[${WHITE_SPACE_CLASS}]+\\n`, "g");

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
      return trimSpace(pages.join("\n\n").replace(SPACE_UP_TO_LAST_LINE_FEED, "\n"));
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
