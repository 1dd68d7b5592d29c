#!/usr/bin/python3
"""The client as a player installs it: run from an unpacked package (CORVANTA_BINARY_DIR
is its program folder, far from the build tree), it logs in to the demo game and shows
the main window in English, speaks what the server says and plays its own sounds, so its
locales and sounds were found beside the executable, and keeps its log where a player finds it."""

import os

from harness import ClientRun, main, wait_until

from demo_server import DemoGame  # noqa: E402 (the harness puts the demo server on the path)


PASSWORD = "plum-Sparrow-4471"


class InstalledClient(ClientRun):
    game = DemoGame()

    def test_logs_in_to_the_demo_and_finds_its_locales_and_sounds(self):
        state = os.path.join(self.folder, "state")
        os.environ["XDG_STATE_HOME"] = state
        self.save_account("acc-1", "kim", PASSWORD, auto_login=True)
        self.start_client()
        self.main_window()
        self.wait_spoken("Welcome to the demo server, kim.")
        wait_until(lambda: "open.ogg" in self.played(), "open.ogg played; played %r" % self.played())
        self.assertIsNone(self.process.poll(), "the client is still running")

        # The log file a player can send with a problem report, without the password.
        with open(os.path.join(state, "corvanta", "corvanta.log")) as source:
            log = source.read()
        self.assertIn("Starting Corvanta Client", log)
        self.assertNotIn(PASSWORD, log)


if __name__ == "__main__":
    main()
