// The bridge client's two file operations, which only script import uses.
import { afterEach, describe, expect, it } from "vitest";
import { NOT_BYTES, openFileDialog, readFileBytes } from "../sync/index";
import { installFakeBridge, removeFakeBridge } from "../sync/testing/fakeBridge";

afterEach(removeFakeBridge);

describe("openFileDialog", () => {
  const options = { multiple: true, filters: [{ name: "Text", extensions: ["txt"] }] };

  it.each([["/a.txt"], [null], [["/a.txt", "/b.txt"]]])("passes the options and hands on the answer %j", async (answer) => {
    const bridge = installFakeBridge();
    bridge.answers.set("plugin:dialog|open", answer);
    await expect(openFileDialog(options)).resolves.toEqual(answer);
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:dialog|open", { options });
  });

  it("passes a rejection on unchanged", async () => {
    installFakeBridge().answers.set("plugin:dialog|open", () => Promise.reject("no display"));
    await expect(openFileDialog({})).rejects.toBe("no display");
  });
});

describe("readFileBytes", () => {
  const backing = Uint8Array.from([9, 1, 2, 3, 9]);
  it.each([
    ["a Uint8Array", Uint8Array.from([1, 2, 3])],
    ["an ArrayBuffer", Uint8Array.from([1, 2, 3]).buffer],
    ["a view into a larger buffer", new DataView(backing.buffer, 1, 3)],
  ])("answers %s as the bytes", async (_name, answer) => {
    const bridge = installFakeBridge();
    bridge.answers.set("plugin:fs|read_file", () => answer);
    const bytes = await readFileBytes("/s/a.txt");
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([1, 2, 3]);
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:fs|read_file", { path: "/s/a.txt" });
  });

  it.each([
    ["a text", "hello"],
    ["null", null],
    ["an object", { bytes: [1] }],
    ["a list of byte values", [1, 2, 3]],
    ["a list with a value over 255", [1, 256]],
    ["a list with a fraction", [1.5]],
    ["a list with a text", ["1"]],
  ])("refuses %s as not the file's bytes", async (_name, answer) => {
    installFakeBridge().answers.set("plugin:fs|read_file", () => answer);
    await expect(readFileBytes("/s/a.txt")).rejects.toBe(NOT_BYTES);
  });

  it("passes the shell's refusal on unchanged", async () => {
    installFakeBridge().serveFiles({});
    await expect(readFileBytes("/etc/passwd")).rejects.toBe("path not allowed: /etc/passwd");
  });
});
