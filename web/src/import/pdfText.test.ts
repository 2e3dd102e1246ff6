import { describe, expect, it, vi } from "vitest";
import { hostileTexts, randomRuleTexts, regexFoldLineBreakRuns } from "../matcher/testing/regexTextRules";
import { createPdfTextExtractor, foldLineBreakRuns, type PdfLibrary, type PdfLoadingTask } from "./pdfText";

// A stand-in for pdf.js that serves pages of text items and records what the
// reader does with it.
function fakeLibrary(pages: ReadonlyArray<readonly object[]>, failures: { document?: unknown; page?: number } = {}) {
  const log: string[] = [];
  const tasks: Array<PdfLoadingTask & { destroy: ReturnType<typeof vi.fn> }> = [];
  const library: PdfLibrary = {
    GlobalWorkerOptions: { workerSrc: "" },
    getDocument: vi.fn((source: { data: Uint8Array }) => {
      log.push(`open ${source.data.length} bytes`);
      const task = {
        promise:
          failures.document !== undefined
            ? Promise.reject(failures.document)
            : Promise.resolve({
                numPages: pages.length,
                getPage: async (n: number) => {
                  log.push(`page ${n}`);
                  return {
                    getTextContent: async () => {
                      if (failures.page === n) throw new Error(`page ${n} is damaged`);
                      log.push(`text ${n}`);
                      return { items: pages[n - 1] };
                    },
                  };
                },
              }),
        destroy: vi.fn(async () => {
          log.push("destroy");
        }),
      };
      tasks.push(task);
      return task;
    }),
  };
  return { library, log, tasks };
}

const runs = (...texts: string[]) => texts.map((str) => ({ str }));

describe("extractPdfText's page text", () => {
  it.each([
    ["one page", [runs("Hello", "world")], "Hello world"],
    ["empty items dropped, one space between the rest", [runs("Hello", "", "world")], "Hello world"],
    ["a white-space item adds to the spaces around it", [runs("a", " ", "b")], "a   b"],
    ["items without text (marked content) are skipped", [[{ str: "a" }, { type: "beginMarkedContent" }, { str: "b" }]], "a b"],
    ["a non-text str is read as text", [[{ str: 42 }, { str: null }]], "42"],
    ["pages joined on the next line, an empty page leaves no line", [runs("One two"), [], runs("Three")], "One two\nThree"],
    ["white space ending a page folds into the line break", [runs("One "), runs("\tTwo")], "One\n\tTwo"],
    ["white space beginning a page stays at its line's start", [runs("One"), runs("  Two")], "One\n  Two"],
    ["a line feed first in its run is kept as it is", [runs("line one\n", "line two")], "line one\n line two"],
    ["a run up to its last line feed becomes one line feed", [runs("a \r\n\u00a0\n\u2003b")], "a\n\u2003b"],
    ["blank pages only", [[], runs(" ", "\u3000"), []], ""],
    ["white space trimmed at both ends, by the full set", [runs("\ufeff\u2028 Start", "End \u00a0\u205f")], "Start End"],
  ])("%s", async (_name, pages, expected) => {
    const { library } = fakeLibrary(pages);
    const extract = createPdfTextExtractor(async () => library, () => "worker.mjs");
    await expect(extract(new Uint8Array([1, 2, 3]))).resolves.toBe(expected);
  });

  it("opens the bytes as they are and reads the pages one after the other", async () => {
    const { library, log } = fakeLibrary([runs("a"), runs("b"), runs("c")]);
    const bytes = new Uint8Array([37, 80, 68, 70]);
    await createPdfTextExtractor(async () => library, () => "w")(bytes);
    expect(library.getDocument).toHaveBeenCalledWith({ data: bytes });
    expect(log).toEqual(["open 4 bytes", "page 1", "text 1", "page 2", "text 2", "page 3", "text 3", "destroy"]);
  });
});

describe("extractPdfText's library", () => {
  it("is loaded on the first PDF only, with the worker source set for every PDF", async () => {
    const { library } = fakeLibrary([runs("x")]);
    const load = vi.fn(async () => library);
    const extract = createPdfTextExtractor(load, () => "corvella://localhost/assets/pdf.worker-1.mjs");
    expect(load).not.toHaveBeenCalled();

    await extract(new Uint8Array(1));
    library.GlobalWorkerOptions.workerSrc = "elsewhere";
    await expect(extract(new Uint8Array(1))).resolves.toBe("x");
    expect(load).toHaveBeenCalledTimes(1);
    expect(library.GlobalWorkerOptions.workerSrc).toBe("corvella://localhost/assets/pdf.worker-1.mjs");
  });

  it("fails with the load's failure, and the next PDF tries the load again", async () => {
    const { library } = fakeLibrary([runs("x")]);
    const failure = new TypeError("Importing a module script failed.");
    const load = vi.fn<() => Promise<PdfLibrary>>().mockRejectedValueOnce(failure).mockResolvedValue(library);
    const extract = createPdfTextExtractor(load, () => "w");
    await expect(extract(new Uint8Array(1))).rejects.toBe(failure);
    await expect(extract(new Uint8Array(1))).resolves.toBe("x");
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("extractPdfText's loading task", () => {
  const broken = new Error("Invalid PDF structure.");
  it.each([
    ["after the text is read", {}, undefined],
    ["when the document cannot be opened", { document: broken }, broken],
    ["when a page cannot be read", { page: 2 }, new Error("page 2 is damaged")],
  ])("is destroyed %s", async (_name, failures, expected) => {
    const { library, tasks } = fakeLibrary([runs("a"), runs("b")], failures);
    const extract = createPdfTextExtractor(async () => library, () => "w");
    const result = extract(new Uint8Array(1));
    if (expected) await expect(result).rejects.toEqual(expected);
    else await expect(result).resolves.toBe("a\nb");
    expect(tasks).toHaveLength(1);
    expect(tasks[0].destroy).toHaveBeenCalledTimes(1);
  });

  it("keeps the text when destroying the task fails", async () => {
    const { library, tasks } = fakeLibrary([runs("kept")]);
    const getDocument = library.getDocument;
    library.getDocument = (source) => {
      const task = getDocument(source);
      tasks[0].destroy.mockRejectedValue(new Error("worker already gone"));
      return task;
    };
    await expect(createPdfTextExtractor(async () => library, () => "w")(new Uint8Array(1))).resolves.toBe("kept");
  });
});

describe("the page join's folding of white space", () => {
  // The fold walks the text once; the pattern "\s+\n" it replaced rescanned
  // a white-space run from every character of it.
  it.each(hostileTexts(48))("gives what the pattern gave on %s", (_name, text) => {
    expect(foldLineBreakRuns(text)).toBe(regexFoldLineBreakRuns(text));
  });

  it("gives what the pattern gave on 3,000 random texts", () => {
    for (const text of randomRuleTexts(3000)) {
      expect([text, foldLineBreakRuns(text)]).toEqual([text, regexFoldLineBreakRuns(text)]);
    }
  });
});
