"""What the benchmarks that drive the real program share: which binary to run, and a display to run it on."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program_binary():
    """The program named on the command line (or by CORVELLA_BINARY, or the default build). Without a display the
    benchmark starts again under a virtual X server of a realistic size, so this returns only once one is there."""
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.environ.get("CORVELLA_BINARY", os.path.join(ROOT, "build", "default", "src", "app",
                                                                            "corvella")))
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable, *sys.argv])
    return binary
