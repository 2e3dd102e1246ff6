import { afterEach, describe, expect, it } from "vitest";
import { isPrompterWindow } from "./index";
import { installFakeBridge, removeFakeBridge } from "./testing/fakeBridge";

afterEach(() => {
  removeFakeBridge();
  window.history.replaceState(null, "", "/");
});

describe("isPrompterWindow", () => {
  it.each<[string, string | null, string, boolean]>([
    ["the prompter label, whatever the address", "prompter", "/index.html?window=main#main", true],
    ["the prompter label alone", "prompter", "/index.html", true],
    ["main with the window query", "main", "/index.html?window=prompter", true],
    ["main with the fragment", "main", "/index.html#prompter", true],
    ["main with no query or fragment", "main", "/index.html", false],
    ["main, the first window value decides", "main", "/index.html?window=main&window=prompter", false],
    ["main, the first window value decides (prompter first)", "main", "/index.html?window=prompter&window=main", true],
    ["a label in capitals", "Prompter", "/index.html", false],
    ["no label, the fragment", null, "/index.html#prompter", true],
    ["no label, the query", null, "/?window=prompter", true],
    ["no label, two # before the fragment", null, "/index.html##prompter", false],
    ["no label, a capital P in the fragment", null, "/index.html#Prompter", false],
    ["no label, a capital P in the query", null, "/index.html?window=Prompter", false],
    ["no label, another parameter", null, "/index.html?role=prompter", false],
    ["no label, nothing", null, "/", false],
  ])("%s", (_name, label, address, expected) => {
    if (label !== null) installFakeBridge(label);
    window.history.replaceState(null, "", address);
    expect(isPrompterWindow()).toBe(expected);
  });

  it("takes a label that fails to read as no label", () => {
    Object.defineProperty(window, "__CORVELLA__", {
      configurable: true,
      get() {
        throw new Error("not in the shell");
      },
    });
    window.history.replaceState(null, "", "/index.html#prompter");
    expect(isPrompterWindow()).toBe(true);
    window.history.replaceState(null, "", "/index.html");
    expect(isPrompterWindow()).toBe(false);
    delete (window as { __CORVELLA__?: unknown }).__CORVELLA__;
  });
});
