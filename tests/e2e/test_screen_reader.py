#!/usr/bin/python3
"""The client as a blind player hears it: Orca runs in the test desktop and the client
is walked by keyboard alone, through the login dialog, the registration dialog with
an error box, the manual login, the update offer whose download fails, and the options
dialog in English and in Spanish (every control by Tab and by Shift+Tab, every page by
Ctrl+PageDown, Ctrl+PageUp, Ctrl+Tab and Ctrl+Shift+Tab).

The walk is one table. For every step Orca must say the name and the role of the
control that takes the focus (and the texts the step names), the control must have the
focus in the active window (never nothing, after a dialog or box has closed too), and
a text a step must not repeat is said at most once.

The pointer is parked in a corner where no window lies: without a window manager, X
gives the keyboard to the window under the pointer when the focused window goes, which
would hide a focus handed to nothing. The client's first window is given the focus
once, as a desktop does for a program it starts; every later one must take it itself.
"""

import os
import re
import subprocess

import pyatspi

from harness import SOURCE_DIR, descendants, main, name_of, role_of, states_of, wait_until
from screen_reader import ScreenReader
from update_support import UpdateRun, client_offer


def messages(language):
    """The client's simple messages of `language` (key = text on one line)."""
    found = {}
    with open(os.path.join(SOURCE_DIR, "locales", language, "client.ftl"), encoding="utf-8") as source:
        for line in source:
            match = re.match(r"^([a-z][a-z0-9-]*) = (.*)$", line.rstrip("\n"))
            if match:
                found[match.group(1)] = match.group(2)
    return found


class Say:
    """Orca names a control with its role: "Sound volume 100 spin button.", "alert
    Error.", or the name alone followed by the role ("Menu.", "table with 0 rows")."""

    def __init__(self, name, role):
        self.name, self.role = name, role

    def found_in(self, lines):
        name, role = re.escape(self.name), re.escape(self.role)
        together = re.compile(r"^(?:%s(?=\W|$).*(?<=\s)%s(?=\W|$)|%s %s(?=\W|$))" % (name, role, role, name))
        alone = re.compile(r"^%s\.?$" % name)
        return any(together.search(line) or
                   (alone.match(line) and index + 1 < len(lines) and lines[index + 1].startswith(self.role))
                   for index, line in enumerate(lines))

    def __repr__(self):
        return "%s (%s)" % (self.name, self.role)


class Text:
    """A text Orca says within one utterance."""

    def __init__(self, text):
        self.text = text

    def found_in(self, lines):
        return any(self.text in line for line in lines)

    def __repr__(self):
        return repr(self.text)


class Pattern:
    """An utterance that matches a regular expression."""

    def __init__(self, pattern):
        self.pattern = re.compile(pattern)

    def found_in(self, lines):
        return any(self.pattern.search(line) for line in lines)

    def __repr__(self):
        return "/%s/" % self.pattern.pattern


class Step:
    """Keys pressed (or text typed, or something done first), what Orca must say then,
    the control that must have the focus, and texts that must not come twice."""

    def __init__(self, keys=(), says=(), focus=None, typed=None, before=None, once=(), what=None):
        self.keys, self.says, self.focus, self.typed = list(keys), list(says), focus, typed
        self.before, self.once, self.what = before, list(once), what

    def __repr__(self):
        return self.what or " ".join(self.keys) or "typing %r" % self.typed


def say(focused):
    """What Orca says of a control given as (role, name)."""
    role, name = focused
    return Say(name, role)


def control(role, name):
    """A step that moves the focus to a control: Orca says it, and it has the focus."""
    return dict(says=[Say(name, role)], focus=(role, name))


def tab_walk(controls, key, focus_of=lambda focused: focused):
    """Steps that press `key` once per control and expect each in turn; `focus_of` gives
    the control that has the focus when Orca reads another (the page tab list of a
    page tab)."""
    return [Step([key], says=[say(focused)], focus=focus_of(focused)) for focused in controls]


class ScreenReaderWalk(UpdateRun):
    def setUp(self):
        super().setUp()
        # The guest view: no saved account logs in by itself.
        self.write_identities()
        self.offering.offer = client_offer(self.url("status/404"))
        self.reader = ScreenReader(self.folder)
        self.addCleanup(self.reader.stop)
        self.reader.start()

    # --- what the walk looks at ---------------------------------------------------
    def active_focus(self):
        """(role, name) of every control with the focused state in the client's active
        windows: empty when the focus is on nothing."""
        found = []
        for window in self.windows():
            window_state = states_of(window)
            if window_state is None or not window_state.contains(pyatspi.STATE_ACTIVE):
                continue
            for node in descendants(window):
                state = states_of(node)
                if node is not window and state is not None and state.contains(pyatspi.STATE_FOCUSED):
                    found.append((node.getRoleName(), name_of(node)))
        return found

    def spinner_values(self, names):
        dialog = self.window(pyatspi.ROLE_DIALOG)
        spinners = {name_of(node): node for node in descendants(dialog) if role_of(node) == pyatspi.ROLE_SPIN_BUTTON}
        return [spinners[name].queryValue().currentValue for name in names]

    def check_states(self, names):
        dialog = self.window(pyatspi.ROLE_DIALOG)
        boxes = {name_of(node): node for node in descendants(dialog) if role_of(node) == pyatspi.ROLE_CHECK_BOX}
        return [boxes[name].getState().contains(pyatspi.STATE_CHECKED) for name in names]

    def press(self, key):
        # Straight to the X server: the test never gives a window the focus itself.
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)

    def run_step(self, step, number):
        # What Orca says from the end of the step before (a step without keys expects
        # what the one before set off, such as a window that opens).
        start = self.said_before
        if step.before:
            step.before()
        for key in step.keys:
            self.press(key)
        if step.typed is not None:
            subprocess.run(["xdotool", "type", "--delay", "20", step.typed], check=True)
        said = lambda: self.reader.spoken()[start:]

        def expect(condition, what):
            try:
                wait_until(condition, what)
            except AssertionError:
                raise AssertionError("step %d (%r): no %s; Orca said %r, and the focus is on %r" %
                                     (number, step, what, said(), self.active_focus())) from None

        expect(lambda: all(expected.found_in(said()) for expected in step.says), "speech %r" % step.says)
        if step.focus is not None:
            expect(lambda: self.active_focus() == [step.focus], "focus on %r alone" % (step.focus,))
        self.steps.append((step, start))
        self.said_before = len(self.reader.spoken())

    def check_repeats(self):
        """A text a step must not repeat: counted from the step up to what the next
        step expects first (the client's events reach Orca in order, so whatever the
        step set off is said before that)."""
        spoken = self.reader.spoken()
        for index, (step, start) in enumerate(self.steps):
            if not step.once:
                continue
            end = len(spoken)
            if index + 1 < len(self.steps):
                following, following_start = self.steps[index + 1]
                end = next((at for at in range(following_start, len(spoken))
                            if any(expected.found_in([spoken[at]]) for expected in following.says)), end)
            for text in step.once:
                count = sum(line.count(text) for line in spoken[start:end])
                self.assertLessEqual(count, 1, "%r said %d times after step %r: %r" %
                                     (text, count, step, spoken[start:end]))

    # --- the walk ---------------------------------------------------------------
    def login_steps(self, en):
        register, existing, forgot = (en["login-btn-register-new"], en["login-btn-login-existing"],
                                      en["login-btn-forgot-password"])
        local = en["login-use-local-server"]
        buttons = [("push button", existing), ("push button", forgot), ("check box", local),
                   ("push button", register)]
        opens = Step(says=[Say(en["login-title"], "dialog"), Say(register, "push button")],
                     focus=("push button", register), what="the login dialog opens")
        return [opens] + tab_walk(buttons, "Tab") + tab_walk(list(reversed(buttons[:-1])) + [buttons[-1]], "shift+Tab")

    def registration_steps(self, en):
        fields = [("text", en["reg-username-label"]), ("password text", en["reg-password-label"]),
                  ("password text", en["reg-confirm-password-label"]), ("text", en["reg-email-label"])]
        buttons = [("push button", en["reg-register-btn"]), ("push button", en["common-cancel"])]
        typed = ["robin", "secret1234abcd", "secret1234abce", "robin@example.org"]
        steps = [Step(["Return"], says=[Say(en["reg-dialog-title"], "dialog"), say(fields[0])], focus=fields[0],
                      what="Register a new account")]
        for index, (field, text) in enumerate(zip(fields, typed)):
            if index > 0:
                steps.append(Step(["Tab"], **control(*field)))
            steps.append(Step(typed=text, focus=field))
        steps += tab_walk(buttons + [fields[0]], "Tab")
        steps += tab_walk(list(reversed(buttons)) + list(reversed(fields)), "shift+Tab")
        # Enter in the e-mail field presses Register, the default button.
        steps.append(Step(["Return"], says=[Say(en["common-error"], "alert"), Text(en["reg-error-match"]),
                                            Say(en["common-ok"], "push button")],
                          focus=("push button", en["common-ok"]), what="Register with passwords that differ"))
        # Back on the field the error is about, which alone is read (not the dialog's
        # introduction, not twice).
        # Its length as typed, too.
        length = Pattern(r"^%s .*\b%d \w+(?: \w+)? characters" % (re.escape(fields[2][1]), len(typed[2])))
        steps.append(Step(["Return"], says=[say(fields[2]), length], focus=fields[2],
                          once=[en["reg-info"], en["reg-confirm-password-label"]], what="OK on the error box"))
        steps.append(Step(["Escape"], what="the registration dialog closes",
                          **control("push button", en["login-btn-register-new"])))
        return steps

    def manual_login_steps(self, en):
        return [
            Step(["Tab"], **control("push button", en["login-btn-login-existing"])),
            Step(["Return"], says=[Say(en["login-manual-title"], "dialog"), Say(en["login-account-label"], "text")],
                 focus=("text", en["login-account-label"]), what="the manual login form"),
            Step(typed="robin", focus=("text", en["login-account-label"])),
            Step(["Tab"], **control("password text", en["reg-password-label"])),
            Step(typed="pw", focus=("password text", en["reg-password-label"])),
        ]

    def update_steps(self, en):
        offer = en["update-available-message"].replace("{$version}", "9.9.9")
        failed = en["update-error"].replace("{$error}", "")
        return [
            Step(["Return"], says=[Say(en["update-available-title"], "alert"), Text(offer),
                                   Say(en["common-yes"], "push button")],
                 focus=("push button", en["common-yes"]), what="the login, and the update offer at once"),
            Step(["Tab"], **control("push button", en["common-no"])),
            Step(["shift+Tab"], **control("push button", en["common-yes"])),
            Step(["Return"], says=[Say(en["common-error"], "alert"), Text(failed), Say(en["common-ok"], "push button")],
                 focus=("push button", en["common-ok"]), what="Yes: the download fails"),
            # The focus goes back to where it was before the offer.
            Step(["Return"], what="OK on the error box", **control("table", en["main-menu-label"])),
        ]

    def options_steps(self, texts):
        audio = [("spin button", texts[key]) for key in ("options-music-volume-label", "options-sound-volume-label",
                                                         "options-ambience-volume-label", "options-voice-volume-label")]
        spinners = [name for _, name in audio]
        audio.append(("check box", texts["options-voice-echo-cancellation"]))
        social = [("check box", texts["options-mute-global-chat"]), ("check box", texts["options-mute-table-chat"])]
        interface = [("check box", texts["options-invert-multiline-enter"]),
                     ("check box", texts["options-play-typing-sounds"])]
        buttons = [("push button", texts["options-reset-saved"]), ("push button", texts["common-save"]),
                   ("push button", texts["common-cancel"])]
        tab = lambda key: ("page tab", texts[key])
        # On a page tab the focus is on the tab list, which Orca reads as its shown tab.
        tab_list = ("page tab list", texts["options-dialog-title"])
        focus_of = lambda focused: tab_list if focused[0] == "page tab" else focused

        def page_walks(page, tab_key):
            """Every control of a page by Tab, round to the page's first control, and
            back by Shift+Tab."""
            ahead = page[1:] + buttons + [tab(tab_key), page[0]]
            back = [tab(tab_key)] + list(reversed(buttons)) + list(reversed(page))
            return tab_walk(ahead, "Tab", focus_of) + tab_walk(back, "shift+Tab", focus_of)

        def turn(key, tab_key, landing):
            return Step([key], says=[Say(texts[tab_key], "page tab"), say(landing)], focus=landing)

        open_dialog = Step(before=lambda: self.server.send({"type": "open_client_options"}),
                           says=[Say(texts["options-dialog-title"], "dialog"), Text(texts["options-audio-hotkeys-note"]),
                                 say(audio[0])],
                           focus=audio[0], what="the server opens the options dialog")
        steps = [open_dialog] + page_walks(audio, "options-tab-audio")
        # From a spin button the keys turn the page and change no value.
        steps += [Step(["Tab"], **control(*audio[1])), turn("ctrl+Next", "options-tab-social", social[0])]
        steps += page_walks(social, "options-tab-social")
        steps += [turn("ctrl+Next", "options-tab-interface", interface[0])]
        steps += page_walks(interface, "options-tab-interface")
        # Round the ends both ways, back to the control last used on each page.
        steps += [turn("ctrl+Next", "options-tab-audio", audio[1]),
                  turn("ctrl+Prior", "options-tab-interface", interface[0]),
                  turn("ctrl+Tab", "options-tab-audio", audio[1]),
                  turn("ctrl+shift+Tab", "options-tab-interface", interface[0]),
                  turn("ctrl+Prior", "options-tab-social", social[0]),
                  turn("ctrl+shift+Tab", "options-tab-audio", audio[1])]
        # From a button below the pages too.
        steps += tab_walk([audio[2], audio[3], audio[4], buttons[0]], "Tab")
        steps += [turn("ctrl+Tab", "options-tab-social", social[0])]
        steps += [Step(["Escape"], what="the options dialog closes", **control("table", texts["main-menu-label"]))]
        return steps, spinners, [name for _, name in audio[4:] + social + interface]

    def test_every_focus_is_read_with_its_name_and_role(self):
        en, es = messages("en"), messages("es")
        self.start_client()
        self.application()
        subprocess.run(["xdotool", "mousemove", "1279", "1023"], check=True)
        self.focus_window()
        self.steps = []
        self.said_before = 0
        walk = (self.login_steps(en) + self.registration_steps(en) + self.manual_login_steps(en) +
                self.update_steps(en))
        for number, step in enumerate(walk, 1):
            self.run_step(step, number)
        for texts, language in ((en, None), (es, "es")):
            if language:
                self.server.send({"type": "update_locale", "locale": language})
                wait_until(lambda: self.active_focus() == [("table", texts["main-menu-label"])],
                           "the menu named in %s" % language)
            steps, spinners, boxes = self.options_steps(texts)
            for number, step in enumerate(steps, len(self.steps) + 1):
                self.run_step(step, number)
                if step.what == "the options dialog closes":
                    continue
                if "ctrl" in " ".join(step.keys):
                    # Turning the page changes no value.
                    self.assertEqual(self.spinner_values(spinners), [20, 100, 20, 80], "after %r" % step)
                    self.assertEqual(self.check_states(boxes), [True, False, False, False, True], "after %r" % step)
        self.check_repeats()


if __name__ == "__main__":
    main()
