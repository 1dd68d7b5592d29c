#!/usr/bin/python3
"""Registration and password reset from the login dialog, on the real client against a
scripted server: the input rules with their messages and focus, the server's answers,
the manual login form each flow ends in, and the interface cues of the flows' dialogs."""

import asyncio
import json
import threading

import pyatspi

from harness import FOCUS_CUE, PRESS_CUE, ClientRun, Game, main, name_of, showing, wait_until
from message_boxes import MessageBoxes

from demo_server import DemoGame  # noqa: E402 (the harness puts the demo server on the path)


class AccountGame(Game):
    """Answers the account requests with the replies the test sets, by packet type."""

    def __init__(self):
        self.replies = {}
        self.hold = None  # a threading.Event the replies wait for, when set by the test

    async def on_packet(self, connection, packet):
        if self.hold is not None:
            await asyncio.get_running_loop().run_in_executor(None, self.hold.wait, 20)
        reply = self.replies.get(packet.get("type"))
        if reply is not None:
            await connection.send(reply)


LENGTH = "The user name must be 3 to 30 characters long."
WEAK = "The password is too weak: use at least 8 characters, with a letter and a digit."


class AccountRun(MessageBoxes, ClientRun):
    def game_for_test(self):
        self.accounts = AccountGame()
        return self.accounts

    def named_window(self, name):
        def look():
            for window in self.windows():
                if name_of(window) == name and showing(window):
                    return window
            return None
        return wait_until(look, "a window named %r" % name)

    def wait_focused(self, accessible, what):
        wait_until(lambda: self.focused(accessible), what + " to have the focus")

    def assert_tab_and_press_give_cues(self, first, next_ones, button):
        """Tab from `first` to one of `next_ones` clicks; pressing `button` gives the press cue."""
        self.wait_focused(first, name_of(first))
        clicks = self.ui_cues(FOCUS_CUE)
        self.keys("Tab")
        wait_until(lambda: any(self.focused(control) for control in next_ones), "the focus to move on")
        wait_until(lambda: self.ui_cues(FOCUS_CUE) > clicks, "the focus cue on the interface bus")
        presses = self.ui_cues(PRESS_CUE)
        self.press(button)
        wait_until(lambda: self.ui_cues(PRESS_CUE) > presses, "the press cue on the interface bus")

    def open_registration(self):
        self.start_client()
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register a new account", within=dialog))
        form = self.window(pyatspi.ROLE_DIALOG, "Register")
        fields = {
            "username": self.find(pyatspi.ROLE_TEXT, "User name", within=form),
            "password": self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=form),
            "confirmation": self.find(pyatspi.ROLE_PASSWORD_TEXT, "Confirm password", within=form),
            "email": self.find(pyatspi.ROLE_TEXT, "E-mail address", within=form),
        }
        return form, fields

    def fill(self, fields, **values):
        for key, field in fields.items():
            self.set_text(field, values.get(key, ""))


class Registration(AccountRun):
    def test_the_input_rules_answer_in_order_with_their_message_and_focus(self):
        form, fields = self.open_registration()
        self.wait_focused(fields["username"], "the user name field")
        # The length rule below the field is read with it.
        self.assertEqual(fields["username"].description, "3 to 30 characters.")
        good = {"password": "secret12", "confirmation": "secret12", "email": "robin@example.org"}
        cases = [
            ({}, "Please enter a user name.", "username"),
            ({"username": "   "}, "Please enter a user name.", "username"),
            (dict(good, username="ab"), LENGTH, "username"),
            (dict(good, username="  ab  "), LENGTH, "username"),
            (dict(good, username="a" * 31), LENGTH, "username"),
            # Three and thirty characters pass; surrounding spaces do not count.
            ({"username": "abc"}, "Please enter a password.", "password"),
            ({"username": "  " + "a" * 30 + "  "}, "Please enter a password.", "password"),
            (dict(good, username="robin", password="abcdefgh", confirmation="abcdefgh"), WEAK, "password"),
            (dict(good, username="robin", password="12345678", confirmation="12345678"), WEAK, "password"),
            (dict(good, username="robin", password="éèàü1234", confirmation="éèàü1234"), WEAK, "password"),
            (dict(good, username="robin", password="abc1234", confirmation="abc1234"), WEAK, "password"),
            (dict(good, username="robin", confirmation="secret13"), "The passwords do not match.", "confirmation"),
            (dict(good, username="robin", email="   "), "Please enter an e-mail address.", "email"),
        ]
        register = self.find(pyatspi.ROLE_PUSH_BUTTON, "Register", within=form)
        for values, message, focus in cases:
            with self.subTest(values=values):
                self.fill(fields, **values)
                self.press(register)
                self.answer(message, "OK")
                self.wait_focused(fields[focus], "the %s field" % focus)
                # Everything typed stays.
                self.assertEqual(self.text_of(fields["username"]), values.get("username", ""))
        # Invalid input never reached the server.
        self.assertEqual(self.server.connection_count(), 0)

    def test_moving_between_fields_clicks_and_cancel_gives_the_press_cue(self):
        form, fields = self.open_registration()
        self.assert_tab_and_press_give_cues(fields["username"], [fields["password"]],
                                            self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=form))
        wait_until(lambda: not showing(form) or form not in self.windows(), "the dialog to close")

    def test_a_taken_name_shows_the_error_code_and_keeps_the_form(self):
        self.accounts.replies["register"] = {"type": "register_response", "status": "error",
                                             "error": "username_taken"}
        form, fields = self.open_registration()
        self.fill(fields, username="robin", password="secret12", confirmation="secret12", email="r@example.org")
        # Register pressed from the keyboard: the button is disabled while it has the focus.
        self.wait_focused(fields["username"], "the user name field")
        self.keys("Tab", "Tab", "Tab", "Tab", "Return")
        sent = self.server.wait_for("register")
        self.assertEqual((sent["username"], sent["password"], sent["email"], sent["locale"]),
                         ("robin", "secret12", "r@example.org", "en"))
        box, buttons = self.box_with("username_taken")
        # The screen reader announces the box by its title.
        self.assertEqual(name_of(box), "Request failed")
        self.press(buttons["OK"])
        wait_until(self.no_alert_is_shown, "the box to close")
        self.assertTrue(showing(form))
        # The focus is back, on the field the refusal is about.
        self.focus_window()
        self.wait_focused(fields["username"], "the user name field after the refusal")
        self.assertEqual(self.text_of(fields["email"]), "r@example.org")
        self.assertTrue(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register", within=form).getState().contains(
            pyatspi.STATE_ENABLED))

    def test_register_is_disabled_while_the_request_runs_and_a_late_result_is_dropped(self):
        self.accounts.replies["register"] = {"type": "register_response", "status": "error", "text": "Too late."}
        self.accounts.hold = threading.Event()
        form, fields = self.open_registration()
        self.fill(fields, username="robin", password="secret12", confirmation="secret12", email="r@example.org")
        register = self.find(pyatspi.ROLE_PUSH_BUTTON, "Register", within=form)
        self.press(register)
        self.server.wait_for("register")
        wait_until(lambda: not register.getState().contains(pyatspi.STATE_ENABLED), "Register to be disabled")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=form))
        wait_until(lambda: not showing(form) or form not in self.windows(), "the dialog to close")
        self.accounts.hold.set()
        self.server.wait_for("<closed>")
        # The client read the reply before it closed; its result was posted before this
        # press, so a box it opened would be up before the new dialog.
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register a new account", within=self.login_dialog()))
        self.window(pyatspi.ROLE_DIALOG, "Register")
        self.assertTrue(self.no_alert_is_shown())

    def test_a_success_opens_the_manual_login_form_with_the_new_name(self):
        self.accounts.replies["register"] = {"type": "register_response", "status": "success",
                                             "text": "Welcome aboard."}
        form, fields = self.open_registration()
        self.fill(fields, username="  robin  ", password="secret12", confirmation="secret12", email="r@example.org")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register", within=form))
        box, buttons = self.box_with("Welcome aboard.")
        self.assertEqual(name_of(box), "Registration complete")
        self.press(buttons["OK"])
        login = self.window(pyatspi.ROLE_DIALOG, "Log in")
        self.assertEqual(self.text_of(self.find(pyatspi.ROLE_TEXT, "User name", within=login)), "robin")
        self.wait_focused(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=login), "the password field")
        # Nothing was saved: only a verified login saves an account.
        self.assertEqual(self.settled_identities()["servers"]["local_dev_server"]["accounts"], {})


class PasswordReset(AccountRun):
    def test_the_address_prompt_and_the_code_form_give_focus_and_press_cues(self):
        self.accounts.replies["request_password_reset"] = {"type": "request_password_reset_response",
                                                           "status": "success"}
        self.start_client()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Forgot password", within=self.login_dialog()))
        # The toolkit's prompt is read as a dialog whose field is named by its question.
        ask = self.window(pyatspi.ROLE_DIALOG, "Forgot password")
        address = self.find(pyatspi.ROLE_TEXT, "Enter the e-mail address of your account:", within=ask)
        self.set_text(address, "robin@example.org")
        ask_ok = self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=ask)
        # The prompt's buttons follow its field; the toolkit decides which comes first.
        buttons = [ask_ok, self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=ask)]
        self.assert_tab_and_press_give_cues(address, buttons, ask_ok)
        self.answer("A reset code has been sent to your e-mail address.", "OK")
        form = self.window(pyatspi.ROLE_DIALOG, "Forgot password")
        self.assert_tab_and_press_give_cues(self.find(pyatspi.ROLE_TEXT, "Reset code", within=form),
                                            [self.find(pyatspi.ROLE_PASSWORD_TEXT, "New password", within=form)],
                                            self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=form))
        wait_until(lambda: not showing(form) or form not in self.windows(), "the form to close")
        self.assertEqual(self.server.connection_count(), 1, "only the reset request was sent")

    def test_the_reset_code_form_comes_back_with_its_content_and_success_opens_the_login_form(self):
        self.accounts.replies["request_password_reset"] = {"type": "request_password_reset_response",
                                                           "status": "success"}
        self.accounts.replies["submit_reset_code"] = {"type": "submit_reset_code_response", "status": "success",
                                                      "username": "Robin"}
        self.start_client()
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Forgot password", within=dialog))
        ask = self.named_window("Forgot password")
        self.set_text(self.find(pyatspi.ROLE_TEXT, within=ask), "  robin@example.org ")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=ask))
        sent = self.server.wait_for("request_password_reset")
        self.assertEqual((sent["email"], sent["locale"]), ("robin@example.org", "en"))

        self.answer("A reset code has been sent to your e-mail address.", "OK")
        form = self.window(pyatspi.ROLE_DIALOG, "Forgot password")
        code = self.find(pyatspi.ROLE_TEXT, "Reset code", within=form)
        new = self.find(pyatspi.ROLE_PASSWORD_TEXT, "New password", within=form)
        confirmation = self.find(pyatspi.ROLE_PASSWORD_TEXT, "Confirm password", within=form)
        self.wait_focused(code, "the reset code field")
        self.set_text(code, "K-1234")
        self.set_text(new, "newpass99")
        self.set_text(confirmation, "newpass98")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=form))
        self.answer("The new password and its confirmation do not match.", "OK")
        self.assertEqual(self.text_of(code), "K-1234")
        self.assertEqual(self.server.connection_count(), 1, "only the reset request was sent")

        self.set_text(confirmation, "newpass99")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=form))
        sent = self.server.wait_for("submit_reset_code")
        self.assertEqual((sent["email"], sent["code"], sent["new_password"]), ("robin@example.org", "K-1234", "newpass99"))
        self.answer("Your password has been changed. You can now log in.", "OK")
        login = self.window(pyatspi.ROLE_DIALOG, "Log in")
        self.assertEqual(self.text_of(self.find(pyatspi.ROLE_TEXT, "User name", within=login)), "Robin")
        self.wait_focused(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=login), "the password field")


class PasswordResetInSpanish(AccountRun):
    def test_the_address_prompt_speaks_the_players_language(self):
        record = self.identities()
        record["client_options"] = {"interface_language": "es"}
        with open(self.identities_path(), "w") as out:
            json.dump(record, out)
        self.start_client()
        dialog = self.window(pyatspi.ROLE_DIALOG, "Inicio de sesión en Corvanta")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "He olvidado la contraseña", within=dialog))
        ask = self.window(pyatspi.ROLE_DIALOG, "He olvidado la contraseña")
        address = self.find(pyatspi.ROLE_TEXT, "Escribe la dirección de correo de tu cuenta:", within=ask)
        for button in ("Aceptar", "Cancelar"):
            self.find(pyatspi.ROLE_PUSH_BUTTON, button, within=ask)
        # The box that answers speaks Spanish too.
        self.accounts.replies["request_password_reset"] = {"type": "request_password_reset_response",
                                                           "status": "error", "text": "Sin cuenta."}
        self.set_text(address, "robin@example.org")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Aceptar", within=ask))
        self.answer("Sin cuenta.", "Aceptar")


class TheDemoServersAccounts(AccountRun):
    """What a new player meets with ./run: the bundled demo server answers both flows."""

    def game_for_test(self):
        return DemoGame()

    def test_a_new_player_registers_resets_the_password_and_logs_in_with_the_new_one(self):
        form, fields = self.open_registration()
        self.fill(fields, username="newbie", password="Corvanta2026", confirmation="Corvanta2026",
                  email="newbie@example.org")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register", within=form))
        self.answer("Registration complete", "OK")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=self.window(pyatspi.ROLE_DIALOG, "Log in")))

        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Forgot password", within=self.login_dialog()))
        ask = self.window(pyatspi.ROLE_DIALOG, "Forgot password")
        self.set_text(self.find(pyatspi.ROLE_TEXT, "Enter the e-mail address of your account:", within=ask),
                      "newbie@example.org")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=ask))
        self.answer("The demo server sends no e-mail: your reset code is 1234.", "OK")
        code_form = self.window(pyatspi.ROLE_DIALOG, "Forgot password")
        self.set_text(self.find(pyatspi.ROLE_TEXT, "Reset code", within=code_form), "1234")
        self.set_text(self.find(pyatspi.ROLE_PASSWORD_TEXT, "New password", within=code_form), "Better2027")
        self.set_text(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Confirm password", within=code_form), "Better2027")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=code_form))
        self.answer("Your password has been changed. You can now log in.", "OK")

        login = self.window(pyatspi.ROLE_DIALOG, "Log in")
        self.assertEqual(self.text_of(self.find(pyatspi.ROLE_TEXT, "User name", within=login)), "newbie")
        self.set_text(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=login), "Better2027")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in", within=login))
        self.main_window()
        self.wait_spoken("Welcome to the demo server, newbie.")


if __name__ == "__main__":
    main()
