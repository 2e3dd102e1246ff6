// Stands in for script import in the control window's rendering tests
// (through vi.mock): the import buttons and drops do nothing.

import { vi } from "vitest";

export const importViaDialog = vi.fn(async () => undefined);
export const importDroppedFile = vi.fn(async () => undefined);
