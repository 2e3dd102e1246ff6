// @vitest-environment node
// The document the native side embeds as "index.html", as the production
// build writes it: both windows load it, and the shell's asset table serves
// exactly these files.

import { build, type Rollup } from "vite";
import { expect, it } from "vitest";

// esbuild refuses to run inside the DOM test environment, so the build runs
// under node and jsdom is loaded by hand to read its output.
async function parse(text: string): Promise<Document> {
  const jsdom: string = "jsdom";
  const { JSDOM } = (await import(/* @vite-ignore */ jsdom)) as { JSDOM: new (html: string) => { window: Window } };
  return new JSDOM(text).window.document;
}

async function builtDocument(): Promise<string> {
  const root = new URL("..", import.meta.url).pathname;
  const result = (await build({ root, logLevel: "silent", build: { write: false } })) as Rollup.RollupOutput;
  const page = result.output.find((file) => file.fileName === "index.html");
  if (!page || page.type !== "asset") throw new Error("the build wrote no index.html");
  return String(page.source);
}

it("is the page document: one module script, then one style sheet, and an empty root", async () => {
  const text = await builtDocument();
  expect(text.trimStart().toLowerCase().startsWith("<!doctype html>")).toBe(true);
  const doc = await parse(text);

  expect(doc.documentElement.getAttribute("lang")).toBe("en");
  expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("UTF-8");
  const icon = doc.querySelectorAll("link[rel=icon]");
  expect(icon).toHaveLength(1);
  expect(icon[0].getAttribute("type")).toBe("image/svg+xml");
  expect(icon[0].getAttribute("href")).toMatch(/^\/[^/]+\.svg$/);
  expect(doc.querySelector("meta[name=viewport]")?.getAttribute("content")).toBe("width=device-width, initial-scale=1.0");
  expect(doc.title).toBe("Corvella");

  const code = [...doc.querySelectorAll("script, link[rel=stylesheet]")].map((element) => [
    element.tagName,
    element.getAttribute("type"),
    element.hasAttribute("crossorigin"),
    element.getAttribute("src") ?? element.getAttribute("href"),
  ]);
  expect(code).toEqual([
    ["SCRIPT", "module", true, expect.stringMatching(/^\/assets\/[^/]+\.js$/)],
    ["LINK", null, true, expect.stringMatching(/^\/assets\/[^/]+\.css$/)],
  ]);

  expect(doc.body.children).toHaveLength(1);
  const root = doc.body.children[0];
  expect([root.tagName, root.id, root.childNodes.length]).toEqual(["DIV", "root", 0]);
}, 60_000);
