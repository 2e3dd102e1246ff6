import ControlWindow from "./control/ControlWindow";
import PrompterWindow from "./prompter/PrompterWindow";
import { isPrompterWindow } from "./sync";

// No state of its own: the role picked here holds for the life of the page.
export default function App() {
  return isPrompterWindow() ? <PrompterWindow /> : <ControlWindow />;
}
