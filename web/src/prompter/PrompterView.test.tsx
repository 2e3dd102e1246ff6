import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { INITIAL_PROMPTER_STATE } from "../sync";
import { PrompterView } from "./PrompterView";

afterEach(cleanup);

it("shows the script's tokens as one run of words", () => {
  const state = { ...INITIAL_PROMPTER_STATE, script: "Hello, World! It's 9:30.\n\nThanks.", wordIndex: 2, matchedIndexes: [2] };
  const { container } = render(<PrompterView state={state} />);
  expect(container.querySelector(".prompter-text")!.textContent).toBe("hello world it's 9 30 thanks ");
});
