"""The Monitor list on the two-output Xorg server that tests/e2e/run.sh starts: with two entries,
an arrow key could move it to the other display."""
import os
import unittest

from test_control import ControlProgramTest


@unittest.skipUnless(os.environ.get("CORVELLA_TWO_DISPLAYS"), "needs the two-display X server")
class MonitorListKeysTest(ControlProgramTest):
    def test_hot_keys_on_the_focused_monitor_list_act_once(self):
        self.wait_started()
        # DUMMY1 is chosen at start; ↑ would switch the target to DUMMY0.
        self.check_hot_keys_leave_list("Monitor", "1")
        self.assertEqual(self.relay_state()["settings"]["monitorIndex"], 1)
        # From the first entry ↓ would switch it to DUMMY1.
        self.check_hot_keys_leave_list("Monitor", "0")
        self.assertEqual(self.relay_state()["settings"]["monitorIndex"], 0)


if __name__ == "__main__":
    unittest.main()
