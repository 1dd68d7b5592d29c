"""Message boxes as a screen reader meets them: found by the text they hold, answered
by pressing one of their buttons."""

import pyatspi

from harness import role_of, showing, wait_until


class MessageBoxes:
    """A mixin for ClientRun tests."""

    def box_with(self, message):
        """A shown box holding `message`, and its shown push buttons by name."""
        return wait_until(lambda: self.shown_box(message), "a box saying %r" % message)

    def answer(self, message, button):
        """Presses `button` of the box holding `message` and waits for the box to go."""
        box, buttons = self.box_with(message)
        self.assertIn(button, buttons)
        self.press(buttons[button])
        wait_until(lambda: not showing(box) or box not in self.windows(), "the box to close")
        return box

    def no_alert_is_shown(self):
        return not [w for w in self.windows() if showing(w) and role_of(w) == pyatspi.ROLE_ALERT]
