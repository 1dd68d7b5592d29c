#!/usr/bin/python3
"""The client as a player installs it: run from an unpacked package (CORVANTA_BINARY_DIR
is its program folder, far from the build tree), it logs in to the demo game and shows
the main window in English, speaks what the server says and plays its own sounds, so its
locales and sounds were found beside the executable."""

from harness import ClientRun, main, wait_until

from demo_server import DemoGame  # noqa: E402 (the harness puts the demo server on the path)


class InstalledClient(ClientRun):
    game = DemoGame()

    def test_logs_in_to_the_demo_and_finds_its_locales_and_sounds(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        self.main_window()
        self.wait_spoken("Welcome to the demo server, kim.")
        wait_until(lambda: "open.ogg" in self.played(), "open.ogg played; played %r" % self.played())
        self.assertIsNone(self.process.poll(), "the client is still running")


if __name__ == "__main__":
    main()
