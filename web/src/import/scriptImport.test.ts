import { File as NodeFile } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOT_IN_SHELL, NOT_BYTES } from "../sync/bridge";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../sync/testing/fakeBridge";
import {
  DROP_FAILURE_TYPE,
  MAX_IMPORT_BYTES,
  importDroppedFile,
  importViaDialog,
  makeNamedFile,
  readScriptFile,
  type ImportTarget,
} from "./scriptImport";
import { makeDocx, makePdf } from "./testing/documents";

// The shipped page bundles mammoth's browser build and pdf.js's modern build.
// Under Node the same code is run as mammoth's browser bundle and pdf.js's
// legacy build (the modern one needs newer built-ins than Node 20 has), with
// the worker run in-process from the legacy worker file.
vi.mock("mammoth", async () => import("mammoth/mammoth.browser.js"));
const pdfTasks = vi.hoisted(() => [] as Array<{ readonly destroyed: boolean }>);
vi.mock("pdfjs-dist", async () => {
  const pdfjs = await import("pdfjs-dist/legacy/build/pdf.mjs");
  return {
    ...pdfjs,
    getDocument: (source: Parameters<typeof pdfjs.getDocument>[0]) => {
      const task = pdfjs.getDocument(source);
      pdfTasks.push(task);
      return task;
    },
  };
});
vi.mock("pdfjs-dist/build/pdf.worker.mjs?url", async () => {
  const { createRequire } = await import("node:module");
  const { pathToFileURL } = await import("node:url");
  const require = createRequire(import.meta.url);
  return { default: pathToFileURL(require.resolve("pdfjs-dist/legacy/build/pdf.worker.mjs")).href };
});

// The first PDF loads pdf.js and its 2 MB worker into the test process, which
// takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const utf8 = (text: string) => Uint8Array.from(new TextEncoder().encode(text));
const BOM = [0xef, 0xbb, 0xbf];

// jsdom's File has no arrayBuffer(); Node's is the standard one, but hands
// out buffers of another realm than the test's, which the zip reader in
// mammoth does not recognise. In the page there is one realm.
class TestFile extends NodeFile {
  override async arrayBuffer(): Promise<ArrayBuffer> {
    return Uint8Array.from(new Uint8Array(await super.arrayBuffer())).buffer;
  }
}
beforeEach(() => vi.stubGlobal("File", TestFile));
afterEach(() => {
  vi.unstubAllGlobals();
  removeFakeBridge();
});

/** The control window's two setters, recording the order of the calls. */
function recordingTarget() {
  const calls: string[] = [];
  const target: ImportTarget = {
    setScript: (text) => calls.push(`script: ${text}`),
    setStatusMessage: (text) => calls.push(`status: ${text}`),
  };
  return { target, calls };
}

function dropOf(files: File[] | null) {
  const preventDefault = vi.fn();
  const dataTransfer = files === null ? null : ({ files: Object.assign([...files], { item: (i: number) => files[i] ?? null }) } as unknown as DataTransfer);
  return { preventDefault, dataTransfer };
}

describe("readScriptFile", () => {
  it.each([
    ["Talk.TXT", [...BOM, ...utf8("Hello\r\n\tthere  ")], "Hello\r\n\tthere  "],
    ["notes.md", utf8("# Title\n\n*Welcome* to [the show](x)\n"), "# Title\n\n*Welcome* to [the show](x)\n"],
    ["letter.rtf", utf8("{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Hello\\par}"), "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Hello\\par}"],
    ["legacy.txt", [0x48, 0xe9, 0x6c, 0x6c, 0x6f], "H\ufffdllo"],
    ["utf16.txt", [0xff, 0xfe, 0x48, 0x00], "\ufffd\ufffdH\u0000"],
    ["old.doc", [0xd0, 0xcf, 0x41], "\ufffd\ufffdA"],
    ["report.docx.txt", utf8("not a zip"), "not a zip"],
    ["no-extension", [...BOM, ...BOM, ...utf8("x")], "\ufeffx"],
    ["empty.txt", [], ""],
  ])("reads %s as UTF-8 as it stands", async (name, bytes, expected) => {
    await expect(readScriptFile(makeNamedFile(name, Uint8Array.from(bytes)))).resolves.toBe(expected);
  });

  it("reads a Word document's raw text, trimmed", async () => {
    const file = makeNamedFile("Speech.DOCX", makeDocx(["Hello", "World"]));
    await expect(readScriptFile(file)).resolves.toBe("Hello\n\nWorld");
  });

  it("reads a PDF's pages, an empty page leaving no line", async () => {
    const file = makeNamedFile("Keynote.pdf", makePdf([["One two"], [], ["Three"]]));
    await expect(readScriptFile(file)).resolves.toBe("One two\nThree");
  });

  it.each([
    ["notes.docx", /^Error: Can't find end of central directory/],
    ["notes.pdf", /^InvalidPDFException: Invalid PDF structure/],
  ])("fails on a text file named %s with the library's error", async (name, expected) => {
    const failure = await readScriptFile(makeNamedFile(name, utf8("just words"))).catch((e: unknown) => e);
    expect(String(failure)).toMatch(expected);
  });

  it("makes a named file with the bytes and no media type", async () => {
    const file = makeNamedFile("a.txt", Uint8Array.from([1, 2, 3]));
    expect([file.name, file.type, file.size]).toEqual(["a.txt", "", 3]);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(Uint8Array.from([1, 2, 3]));
  });
});

describe("the size limit", () => {
  // A stand-in that claims its size, so nothing of that size is ever made.
  function sizedFile(name: string, size: number) {
    const arrayBuffer = vi.fn(async () => new ArrayBuffer(0));
    return { file: { name, size, type: "", arrayBuffer } as unknown as File, arrayBuffer };
  }

  it.each([
    [MAX_IMPORT_BYTES + 1, "134217729 bytes", "128.0 MiB"],
    [200 * 1024 * 1024, "209715200 bytes", "200.0 MiB"],
    [3 * 1024 ** 3, "3221225472 bytes", "3.0 GiB"],
  ])("refuses a drop of %i bytes before reading it, saying how large it is", async (size, bytes, scaled) => {
    const { target, calls } = recordingTarget();
    const { file, arrayBuffer } = sizedFile("clip.mov", size);
    await importDroppedFile(dropOf([file]), target);
    expect(arrayBuffer).not.toHaveBeenCalled();
    expect(calls).toEqual([`status: Import failed: The file is too large to import: ${scaled} (${bytes}); the limit is 128 MiB`]);
  });

  it("reads a file of exactly the limit", async () => {
    const { target, calls } = recordingTarget();
    const { file, arrayBuffer } = sizedFile("long.txt", MAX_IMPORT_BYTES);
    await importDroppedFile(dropOf([file]), target);
    expect(arrayBuffer).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(["script: ", "status: Imported long.txt"]);
  });
});

describe("importViaDialog", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });

  it("asks for one script file and imports the chosen path under its own name", async () => {
    bridge.answers.set("plugin:dialog|open", "C:\\Scripts\\Keynote.pdf");
    bridge.serveFiles({ "C:\\Scripts\\Keynote.pdf": makePdf([["One two"], [], ["Three"]]) });
    const { target, calls } = recordingTarget();
    await importViaDialog(target);
    expect(bridge.invoke).toHaveBeenNthCalledWith(1, "plugin:dialog|open", {
      options: { multiple: false, filters: [{ name: "Scripts", extensions: ["txt", "md", "docx", "pdf", "rtf"] }] },
    });
    expect(bridge.invoke).toHaveBeenNthCalledWith(2, "plugin:fs|read_file", { path: "C:\\Scripts\\Keynote.pdf" });
    expect(calls).toEqual(["script: One two\nThree", "status: Imported Keynote.pdf"]);
  });

  it.each([
    ["/home/op/scripts/Talk.TXT", "Talk.TXT"],
    ["C:/Scripts/mixed\\Talk.TXT", "Talk.TXT"],
    ["\\\\server\\share\\Talk.TXT", "Talk.TXT"],
    ["Talk.TXT", "Talk.TXT"],
  ])("names %s as %s", async (path, name) => {
    bridge.answers.set("plugin:dialog|open", path);
    bridge.serveFiles({ [path]: Uint8Array.from([...BOM, ...utf8("Hi")]) });
    const { target, calls } = recordingTarget();
    await importViaDialog(target);
    expect(calls).toEqual(["script: Hi", `status: Imported ${name}`]);
  });

  it.each([
    ["a cancel", null],
    ["a list of one", ["/s/a.txt"]],
    ["a list of two", ["/s/a.txt", "/s/b.txt"]],
    ["an empty text", ""],
    ["no answer", undefined],
  ])("does nothing on %s", async (_name, answer) => {
    bridge.answers.set("plugin:dialog|open", answer);
    bridge.serveFiles({ "/s/a.txt": utf8("a") });
    const { target, calls } = recordingTarget();
    await importViaDialog(target);
    expect(calls).toEqual([]);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the dialog fails with a text", () => Promise.reject("dialog unavailable"), {}, "dialog unavailable"],
    ["the dialog fails with an error", () => Promise.reject(new TypeError("bad options")), {}, "TypeError: bad options"],
    ["the read is refused", "/s/x.txt", {}, "path not allowed: /s/x.txt"],
    ["the shell refuses a large file", "/s/big.mov", { readAnswer: () => Promise.reject("File is too large (200 MiB)") }, "File is too large (200 MiB)"],
    ["the read answers no bytes", "/s/x.txt", { readAnswer: () => "hello" }, NOT_BYTES],
    ["mammoth fails", "/s/notes.docx", { files: { "/s/notes.docx": utf8("plain") } }, /^Error: Can't find end of central directory/],
  ])("reports a failure when %s, keeping the script", async (_name, dialog, setup: { readAnswer?: () => unknown; files?: Record<string, Uint8Array> }, expected) => {
    bridge.answers.set("plugin:dialog|open", dialog);
    bridge.serveFiles(setup.files ?? {});
    if (setup.readAnswer) bridge.answers.set("plugin:fs|read_file", setup.readAnswer);
    const { target, calls } = recordingTarget();
    await expect(importViaDialog(target)).resolves.toBeUndefined();
    expect(calls).toHaveLength(1);
    if (typeof expected === "string") expect(calls[0]).toBe(`status: Import failed: ${expected}`);
    else expect(calls[0].replace("status: Import failed: ", "")).toMatch(expected);
  });

  it("reports that the shell is missing outside it", async () => {
    removeFakeBridge();
    const { target, calls } = recordingTarget();
    await importViaDialog(target);
    expect(calls).toEqual([`status: Import failed: ${NOT_IN_SHELL}`]);
  });
});

describe("importDroppedFile", () => {
  it("imports the first of two dropped files under its own name", async () => {
    const { target, calls } = recordingTarget();
    const drop = dropOf([makeNamedFile("Intro.Docx", makeDocx(["Hello", "World"])), makeNamedFile("other.txt", utf8("other"))]);
    await importDroppedFile(drop, target);
    expect(drop.preventDefault).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(["script: Hello\n\nWorld", "status: Imported Intro.Docx"]);
  });

  it.each([
    ["no data", null],
    ["no files (dragged text)", []],
  ])("cancels the default and reports nothing for a drop with %s", async (_name, files) => {
    const { target, calls } = recordingTarget();
    const drop = dropOf(files);
    await importDroppedFile(drop, target);
    expect(drop.preventDefault).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
  });

  // How the shell hands over a desktop drop that it refused to read.
  it.each([
    ["the shell's refusal", { [DROP_FAILURE_TYPE]: "Not a regular file: /home/a/Scripts" }, ["status: Import failed: Not a regular file: /home/a/Scripts"]],
    ["dragged text only", { "text/plain": "some words" }, []],
  ])("reports %s for a drop without files, keeping the script", async (_name, data, expected) => {
    const { target, calls } = recordingTarget();
    const dataTransfer = { files: [], getData: (type: string) => (data as Record<string, string>)[type] ?? "" } as unknown as DataTransfer;
    const preventDefault = vi.fn();
    await importDroppedFile({ preventDefault, dataTransfer }, target);
    expect(preventDefault).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(expected);
  });

  it("reports mammoth's error for a text file named .docx, keeping the script", async () => {
    const { target, calls } = recordingTarget();
    await importDroppedFile(dropOf([makeNamedFile("notes.docx", utf8("just words"))]), target);
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatch(/^status: Import failed: Error: Can't find end of central directory : is this a zip file \?/);
  });

  it("imports the same text again on a re-import, leaving no PDF document open", async () => {
    const { target, calls } = recordingTarget();
    const pdf = makePdf([["Same words"], ["again"]]);
    pdfTasks.length = 0;
    await importDroppedFile(dropOf([makeNamedFile("a.pdf", pdf)]), target);
    await importDroppedFile(dropOf([makeNamedFile("a.pdf", pdf)]), target);
    await importDroppedFile(dropOf([makeNamedFile("b.pdf", utf8("not a pdf"))]), target);
    expect(calls).toEqual([
      "script: Same words\nagain",
      "status: Imported a.pdf",
      "script: Same words\nagain",
      "status: Imported a.pdf",
      "status: Import failed: InvalidPDFException: Invalid PDF structure.",
    ]);
    expect(pdfTasks.map((task) => task.destroyed)).toEqual([true, true, true]);
  });
});
