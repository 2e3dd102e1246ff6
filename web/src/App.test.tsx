import { cleanup, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, expect, it } from "vitest";
import App from "./App";
import { installFakeBridge, removeFakeBridge } from "./sync/testing/fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  window.history.replaceState(null, "", "/");
});

it.each<[string | null, string, string]>([
  ["prompter", "/index.html", "Prompter"],
  ["main", "/index.html", "Corvella"],
  [null, "/index.html#prompter", "Prompter"],
  [null, "/index.html", "Corvella"],
])("with the label %s at %s mounts the %s window", (label, address, heading) => {
  if (label !== null) installFakeBridge(label);
  window.history.replaceState(null, "", address);
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
});
