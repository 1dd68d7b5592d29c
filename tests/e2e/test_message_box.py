#!/usr/bin/python3
"""The client's message boxes as a screen reader meets them: an alert named by its title
that reads its message, the focus on the default button, the answers Enter and Escape
give, and the interface cues of its buttons."""

import os

import pyatspi

from harness import descendants, main, name_of, role_of, showing, wait_until
from message_boxes import MessageBoxes
from test_options import QUESTION, OptionsRun

KEPT_ASIDE = "Your saved servers and accounts could not be read."


class MessageBoxRun(MessageBoxes, OptionsRun):
    def label_of(self, box, message):
        for node in descendants(box):
            if role_of(node) == pyatspi.ROLE_LABEL and message in (name_of(node) or ""):
                return node
        self.fail("no label saying %r in the box" % message)

    def assert_reads_as_an_alert(self, box, title, message):
        """What Orca reads when the box opens: the alert's name, its description and the
        message as the text of a label."""
        self.assertEqual(role_of(box), pyatspi.ROLE_ALERT)
        self.assertEqual(name_of(box), title)
        label = self.label_of(box, message)
        self.assertEqual(box.description, name_of(label))
        # The label's text is the message with line breaks where it wraps.
        self.assertEqual(self.text_of(label).replace("\n", " "), name_of(label))

    def closed(self, box):
        return not showing(box) or box not in self.windows()

    def key_in_box(self, box, *keys):
        self.keys(*keys)
        wait_until(lambda: self.closed(box), "the box to close after %s" % " ".join(keys))

    def break_identities(self):
        with open(self.identities_path(), "w") as out:
            out.write("{ not json")

    def restart_client(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
            self.client_log.close()
        self.start_client()


class YesNoBox(MessageBoxRun):
    def test_the_reset_question_reads_whole_and_answers_by_key(self):
        self.open_main_window()
        dialog = self.open_options()
        music = self.spinner(dialog, "Music volume")
        reset = self.button(dialog, "Reset to saved")
        # keys pressed in the box: music volume afterwards (70 typed, 20 saved)
        cases = [
            (("Escape",), 70),          # Escape answers No
            (("Tab", "Return"), 70),    # No, reached with Tab
            (("Return",), 20),          # Enter presses the default button, Yes
        ]
        for keys, volume in cases:
            with self.subTest(keys=keys):
                self.type_into(music, "70")
                self.press(reset)
                box, buttons = self.box_with(QUESTION)
                self.assert_reads_as_an_alert(box, "Reset options", QUESTION)
                self.assertEqual(sorted(buttons), ["No", "Yes"])
                wait_until(lambda: self.focused(buttons["Yes"]), "the focus on Yes")
                if keys[0] == "Tab":
                    focus_cues = self.ui_cues("menuclick.ogg")
                    self.keys("Tab")
                    wait_until(lambda: self.focused(buttons["No"]), "the focus on No")
                    wait_until(lambda: self.ui_cues("menuclick.ogg") > focus_cues, "the focus cue of the box")
                # The answer is a press of one of the box's buttons, with its cue.
                press_cues = self.ui_cues("menuenter.ogg")
                self.key_in_box(box, keys[-1])
                wait_until(lambda: self.ui_cues("menuenter.ogg") > press_cues, "the press cue of the box")
                wait_until(lambda: self.value_of(music) == volume, "music volume %d; it shows %r"
                           % (volume, self.value_of(music)))
        self.close_with(dialog, "Cancel")


class OkBox(MessageBoxRun):
    def test_a_box_with_ok_alone_closes_on_enter_and_on_escape(self):
        for key in ("Return", "Escape"):
            with self.subTest(key=key):
                self.break_identities()
                self.restart_client()
                box, buttons = self.box_with(KEPT_ASIDE)
                self.assert_reads_as_an_alert(box, "Error", KEPT_ASIDE)
                self.assertEqual(list(buttons), ["OK"])
                wait_until(lambda: self.focused(buttons["OK"]), "the focus on OK")
                self.key_in_box(box, key)
                # The login dialog behind is the player's again and the file is kept.
                self.login_dialog()
                self.assertIsNone(self.process.poll())
                kept = [name for name in os.listdir(self.settings) if name.startswith("identities") and
                        name != "identities.json"]
                self.assertTrue(kept, "the unreadable file is kept aside")


if __name__ == "__main__":
    main()
