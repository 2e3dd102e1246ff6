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

// Each role is told by its outermost element: the control window's grid or
// the prompter window's shell, never both.
it.each<[string | null, string, string]>([
  ["prompter", "/index.html", "prompter-window-shell"],
  ["main", "/index.html", "control-layout"],
  [null, "/index.html#prompter", "prompter-window-shell"],
  [null, "/index.html", "control-layout"],
])("with the label %s at %s mounts the window of class %s", (label, address, shell) => {
  if (label !== null) installFakeBridge(label);
  window.history.replaceState(null, "", address);
  const { container } = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  expect(container.firstElementChild?.className).toBe(shell);
  expect(screen.queryAllByRole("heading", { level: 1 }).map((h) => h.textContent)).toEqual(
    shell === "control-layout" ? ["Corvella"] : [],
  );
});
