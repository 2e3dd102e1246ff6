import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
// In this order: the shared frame first, then each window's own rules.
import "./page.css";
import "./control/controlWindow.css";
import "./prompter/prompter.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
