#!/usr/bin/python3
"""Boxes, prompts and progress dialogs whose window is closed under them: a rejected login
while one is open brings the login dialog back instead of ending the client, and an offer
made again while its box is open stays one offer."""

import pyatspi

from harness import main, name_of, role_of, showing, wait_until
from update_support import UpdateRun, client_offer

OFFER = "Version 9.9.9 of Corvanta is available. Download and install it now?"
SOUNDS_OFFER = "A new sound pack is available. Download it now?"
REJECTED = "Wrong password. Automatic login has been turned off for this account."


class WindowClosedUnderAModal(UpdateRun):
    def reject_login_and_expect_the_dialog_back(self):
        self.server.send({"type": "login_failed", "reason": "wrong_password"})
        self.dismiss_box(REJECTED)
        self.login_dialog()
        self.assertIsNone(self.process.poll(), "the client is still running")

    def test_a_rejected_login_under_each_kind_of_modal(self):
        # Each case opens one modal on the main window, then the server rejects the login.
        cases = [
            ("the update's Yes/No box", {"update_info": client_offer(self.url("paced/2/8192"))["update_info"]},
             lambda: self.box_with(OFFER)),
            ("the sound pack's Yes/No box",
             {"sounds_info": {"version": "8", "url": self.url("stall/8192"), "target": "linux"}},
             lambda: self.box_with(SOUNDS_OFFER)),
            ("the sound pack's progress dialog",
             {"sounds_info": {"version": "8", "url": self.url("stall/8192"), "target": "linux"}},
             lambda: (self.answer(SOUNDS_OFFER, "Yes"), self.window(pyatspi.ROLE_DIALOG, "Sound pack available"))),
        ]
        for what, offer, open_modal in cases:
            with self.subTest(what):
                self.save_account("a1", "robin", "pw", auto_login=True)
                self.write_installed_version("7")
                self.offering.offer = offer
                self.start_client()
                open_modal()
                self.reject_login_and_expect_the_dialog_back()
                self.assertFalse([w for w in self.windows() if showing(w) and name_of(w) in
                                  ("Update available", "Sound pack available")], "no offer is left open")
                self.process.kill()
                self.process.wait(10)
                self.client_log.close()

    def test_a_box_inside_the_options_dialog(self):
        self.start_client()
        self.main_window()
        self.server.send({"type": "open_client_options"})
        dialog = self.window(pyatspi.ROLE_DIALOG, "Client options")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Reset to saved", within=dialog))
        self.box_with("to the saved values?")
        self.reject_login_and_expect_the_dialog_back()

    def write_installed_version(self, text):
        import os
        with open(os.path.join(self.program, "sounds", "version.txt"), "w") as out:
            out.write(text)


class OneOfferAtATime(UpdateRun):
    def offer_boxes(self):
        return [w for w in self.windows() if showing(w) and role_of(w) == pyatspi.ROLE_ALERT and
                name_of(w) == "Update available"]

    def test_a_reconnect_while_the_offer_is_open_offers_nothing_more(self):
        self.offering.offer = client_offer(self.url("stall/8192"))
        self.start_client()
        self.box_with(OFFER)
        # The server asks for a reconnect; the new login's answer offers the same update.
        self.server.wait_for("authorize", connection=1)
        self.server.send({"type": "disconnect", "reconnect": True})
        self.server.close()
        self.server.wait_for("authorize", timeout=30, connection=2)
        self.marker_packet()
        self.assertEqual(len(self.offer_boxes()), 1)
        self.answer(OFFER, "Yes")
        dialogs = wait_until(lambda: [w for w in self.windows() if showing(w) and
                                      role_of(w) == pyatspi.ROLE_DIALOG and name_of(w) == "Update available"],
                             "the progress dialog")
        self.marker_packet()
        self.assertEqual(len(dialogs), 1)
        self.assertEqual(self.offer_boxes(), [], "no second offer behind the first")
        self.assertIsNone(self.process.poll())

    def marker_packet(self):
        """Everything the client was sent so far has been handled once it speaks this."""
        self.server.send({"type": "speak", "text": "marker"})
        self.wait_spoken("marker")
        with open(self.speech_log, "w"):
            pass


if __name__ == "__main__":
    main()
