#!/usr/bin/python3
"""The login dialog and the session loop, on the real client."""

import json
import os
import queue
import subprocess
import threading
import time

import pyatspi

from harness import (HERE, VERSION, WAIT, ClientRun, Game, descendants, keyring_lookup, main, name_of, showing,
                     wait_until)
from message_boxes import MessageBoxes


class RejectingGame(Game):
    async def on_authorize(self, connection, packet):
        await connection.send({"type": "login_failed", "reason": "wrong_password"})


class SilentGame(Game):
    async def on_authorize(self, connection, packet):
        pass  # never answers


class RejectsFirstLogin(Game):
    def __init__(self):
        self.logins = 0

    async def on_authorize(self, connection, packet):
        self.logins += 1
        if self.logins == 1:
            await connection.send({"type": "login_failed", "reason": "wrong_password"})
        else:
            await super().on_authorize(connection, packet)


class GuestView(ClientRun):
    def test_first_start_shows_the_guest_view_with_its_three_buttons(self):
        self.start_client()
        dialog = self.login_dialog()
        for name in ("Register a new account", "Log in with an existing account", "Forgot password"):
            self.find(pyatspi.ROLE_PUSH_BUTTON, name, within=dialog)
        self.find(pyatspi.ROLE_CHECK_BOX, "Use local server", within=dialog)
        # The wrapped welcome text is read as one sentence.
        self.find(pyatspi.ROLE_LABEL, "Log in with a saved account, log in with an existing account, "
                  "or register a new one.", within=dialog)
        # Nothing happens until the player acts: no connection was made.
        self.assertEqual(self.server.connection_count(), 0)


class LibrariesAtTheStart(ClientRun):
    """What the login dialog's start leaves unloaded, on the session's sound card: OpenGL
    (GTK sets it up to choose its visuals unless an earlier GTK program of the X session
    left its choice on the root window, removed here) and PortAudio (the game's sound goes
    through the sound server)."""

    def setUp(self):
        super().setUp()
        self.client_env = dict(self.client_env, CORVANTA_AUDIO_DEVICE=None)

    def test_the_login_dialog_starts_without_opengl_or_portaudio(self):
        subprocess.run(["xprop", "-root", "-remove", "GDK_VISUALS"], check=True)
        process = self.start_client()
        self.login_dialog()
        with open("/proc/%d/maps" % process.pid) as maps:
            mapped = {os.path.basename(line.split()[-1]) for line in maps if "/" in line}
        for library in ("libGLX_mesa", "libGL.so", "libLLVM", "libportaudio", "libjack"):
            self.assertEqual([name for name in mapped if name.startswith(library)], [], library)


class UnreadableIdentities(MessageBoxes, ClientRun):
    def test_an_unreadable_file_is_kept_aside_and_told_once(self):
        with open(self.identities_path(), "w") as out:
            out.write('{"servers": {},}')
        self.start_client()
        self.box_with("Your saved servers and accounts could not be read.")
        self.client_log.flush()
        with open(os.path.join(self.folder, "client.log")) as source:
            log = source.read()
        self.assertEqual(log.count("The identities file could not be loaded"), 1, log)
        self.assertEqual(log.count("Error loading identities"), 1, log)


class GuestViewInTheSavedLanguage(ClientRun):
    def test_the_login_dialog_speaks_the_language_the_player_chose(self):
        with open(self.identities_path()) as source:
            record = json.load(source)
        record["client_options"] = {"interface_language": "vi"}
        with open(self.identities_path(), "w") as out:
            json.dump(record, out)
        self.start_client()
        dialog = self.window(pyatspi.ROLE_DIALOG, "Đăng nhập Corvanta")
        self.find(pyatspi.ROLE_PUSH_BUTTON, "Đăng ký tài khoản mới", within=dialog)


class ManualLogin(ClientRun):
    def test_a_verified_login_is_saved_and_opens_the_main_window(self):
        self.start_client()
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in with an existing account", within=dialog))
        form = self.window(pyatspi.ROLE_DIALOG, "Log in")
        self.set_text(self.find(pyatspi.ROLE_TEXT, "User name", within=form), "  robin  ")
        self.set_text(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=form), "s3cret pass")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in", within=form))

        check = self.server.wait_for("authorize", connection=1)
        self.assertEqual(list(check)[:4], ["client", "release_platform", "platform", "type"])
        self.assertEqual(check["username"], "robin")
        self.assertEqual(check["password"], "s3cret pass")
        self.assertEqual(check["version"], VERSION)
        self.assertEqual(check["release_platform"], "linux")
        self.assertTrue(check["platform"])

        self.main_window()
        # The window's own connection logs in again with the same credentials.
        again = self.server.wait_for("authorize", connection=2)
        self.assertEqual((again["username"], again["password"]), ("robin", "s3cret pass"))

        server = wait_until(lambda: self.identities()["servers"]["local_dev_server"]["accounts"] and
                            self.identities()["servers"]["local_dev_server"], "the account saved")
        accounts = list(server["accounts"].values())
        self.assertEqual([a["username"] for a in accounts], ["robin"])
        self.assertFalse(accounts[0]["auto_login"])
        self.assertEqual(server["last_account_id"], accounts[0]["account_id"])
        with open(self.identities_path()) as source:
            self.assertNotIn("s3cret", source.read())
        self.assertEqual(keyring_lookup("local_dev_server|" + accounts[0]["account_id"]), "s3cret pass")
        # The password is never written to the output or spoken.
        self.client_log.flush()
        with open(self.client_log.name) as output:
            self.assertNotIn("s3cret", output.read())
        self.assertFalse([line for line in self.spoken() if "s3cret" in line["text"]])


class RejectedLogin(ClientRun):
    game = RejectingGame()

    def test_a_rejected_login_keeps_the_dialog_open_with_the_message(self):
        self.start_client()
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in with an existing account", within=dialog))
        form = self.window(pyatspi.ROLE_DIALOG, "Log in")
        self.set_text(self.find(pyatspi.ROLE_TEXT, "User name", within=form), "robin")
        self.set_text(self.find(pyatspi.ROLE_PASSWORD_TEXT, "Password", within=form), "wrong")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in", within=form))
        self.server.wait_for("authorize")

        message = "Wrong password."
        self.dismiss_box(message)
        self.find(pyatspi.ROLE_LABEL, message, within=self.login_dialog())
        self.assertEqual(self.settled_identities()["servers"]["local_dev_server"]["accounts"], {})
        self.assertIsNone(self.process.poll())


class SilentServer(ClientRun):
    game = SilentGame()

    def test_a_server_that_never_answers_fails_the_check_after_five_seconds(self):
        self.save_account("acc-1", "kim", "password", auto_login=False)
        self.start_client()
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in now", within=dialog))
        self.server.wait_for("authorize")
        started = time.monotonic()
        self.dismiss_box("The server did not answer in time.")
        # The five seconds run from the moment the login was sent, just before the server read it.
        self.assertGreater(time.monotonic() - started, 4.0, "the check waits five seconds for the answer")
        self.find(pyatspi.ROLE_LABEL, "The server did not answer in time.", within=self.login_dialog())
        wait_until(lambda: self.identities()["servers"]["local_dev_server"]["accounts"]["acc-1"]["auto_login"] is False,
                   "automatic login turned off in the file")


class AccountView(ClientRun):
    def test_removing_the_only_account_shows_the_guest_view(self):
        self.save_account("acc-1", "kim", "password", auto_login=False)
        self.start_client()
        dialog = self.login_dialog()
        self.find(pyatspi.ROLE_LABEL, "Logged in as kim", within=dialog)
        box = self.find(pyatspi.ROLE_CHECK_BOX, "Log in automatically", within=dialog)
        self.assertFalse(box.getState().contains(pyatspi.STATE_CHECKED))
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Remove this account", within=dialog))
        self.dismiss_box("The account has been removed.")
        self.find(pyatspi.ROLE_PUSH_BUTTON, "Register a new account", within=self.login_dialog())
        wait_until(lambda: self.identities()["servers"]["local_dev_server"]["accounts"] == {}, "the account removed")
        self.assertIsNone(keyring_lookup("local_dev_server|acc-1"))

    def test_the_local_server_box_switches_servers_and_remembers_the_choice(self):
        self.start_client()
        dialog = self.login_dialog()
        box = self.find(pyatspi.ROLE_CHECK_BOX, "Use local server", within=dialog)
        self.assertTrue(box.getState().contains(pyatspi.STATE_CHECKED))
        self.press(box)
        self.find(pyatspi.ROLE_LABEL, "Switched to Corvanta Official.", within=dialog)
        wait_until(lambda: self.identities()["last_server_id"] == "official_server", "the choice to be stored")
        # The next start opens on the chosen server.
        self.process.kill()
        self.process.wait(10)
        self.client_log.close()
        self.start_client()
        dialog = self.login_dialog()
        box = self.find(pyatspi.ROLE_CHECK_BOX, "Use local server", within=dialog)
        self.assertFalse(box.getState().contains(pyatspi.STATE_CHECKED))
        self.press(box)
        self.find(pyatspi.ROLE_LABEL, "Switched to Local Dev Server.", within=dialog)
        wait_until(lambda: self.identities()["last_server_id"] == "local_dev_server", "the choice to be stored")

    def test_toggling_the_local_server_box_by_keyboard_keeps_the_focus_on_it(self):
        self.start_client()
        dialog = self.login_dialog()
        box = self.find(pyatspi.ROLE_CHECK_BOX, "Use local server", within=dialog)
        self.focus_window()
        wait_until(lambda: self.focused(self.find(pyatspi.ROLE_PUSH_BUTTON, "Register a new account",
                                                  within=dialog)), "the focus on the first button")
        self.keys("shift+Tab")
        wait_until(lambda: self.focused(box), "the focus on the box")
        for server in ("Corvanta Official", "Local Dev Server"):
            self.keys("space")
            self.find(pyatspi.ROLE_LABEL, "Switched to %s." % server, within=dialog)
            # The view was rebuilt; a second Space must toggle the box again, not press
            # the new view's first button.
            wait_until(lambda: self.focused(box), "the focus to stay on the box")
        self.assertEqual([w for w in self.windows() if showing(w) and name_of(w) == "Register"], [])


class AutomaticLogin(ClientRun):
    def test_a_saved_account_with_automatic_login_opens_the_main_window_at_once(self):
        self.save_account("acc-1", "kim", "kims password", auto_login=True)
        self.start_client()
        self.main_window()
        packet = self.server.wait_for("authorize", connection=1)
        self.assertEqual((packet["username"], packet["password"]), ("kim", "kims password"))
        # The window says where it connects and as whom.
        self.wait_spoken("Connecting to ws://localhost:%d..." % self.port, interrupt=False)
        self.wait_spoken("Connecting as kim...", interrupt=False)
        # No login check was made and the dialog never appeared.
        self.assertEqual(self.server.connection_count(), 1)
        for window in self.windows():
            self.assertNotEqual(window.name, "Corvanta login")


class LoginFailedInTheMainWindow(ClientRun):
    game = RejectingGame()

    def test_login_failed_brings_the_dialog_back_with_the_reason(self):
        self.save_account("acc-1", "kim", "old password", auto_login=True)
        self.start_client()
        self.server.wait_for("authorize", connection=1)
        self.dismiss_box("Wrong password. Automatic login has been turned off for this account.")
        dialog = self.login_dialog()
        self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in now", within=dialog)
        wait_until(lambda: self.identities()["servers"]["local_dev_server"]["accounts"]["acc-1"]["auto_login"] is False,
                   "automatic login turned off in the file")
        self.assertIsNone(self.process.poll())


class LoginAfterARejection(ClientRun):
    def game_for_test(self):
        return RejectsFirstLogin()

    def test_a_login_from_the_returned_dialog_opens_a_new_main_window(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        self.server.wait_for("authorize", connection=1)
        self.dismiss_box("Wrong password.")
        dialog = self.login_dialog()
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in now", within=dialog))
        self.server.wait_for("authorize", connection=2)  # the login check
        self.main_window()
        self.server.wait_for("authorize", connection=3)  # the new window's own connection
        self.assertIsNone(self.process.poll())




class UnkeptIdentities(MessageBoxes, ClientRun):
    def test_a_broken_file_that_cannot_be_kept_aside_is_never_written_over(self):
        broken = '{"servers": {"local_dev_server": {"accounts": {"a1": {"username": "robin"'
        with open(self.identities_path(), "w") as out:
            out.write(broken)
        # Every name a copy could take in the coming minute is taken already (the copies
        # are named after the second they are made), as a full folder would refuse it.
        now = int(time.time())
        for second in range(now - 2, now + 60):
            stamp = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(second))
            base = os.path.join(self.settings, "identities.json.bad-" + stamp)
            for n in range(1, 1000):
                open(base if n == 1 else "%s-%d" % (base, n), "w").close()
        self.start_client()
        box, _ = self.box_with("could not be read, and no copy of them could be kept")
        self.assertIn(self.identities_path(), " ".join(name_of(node) or "" for node in descendants(box)),
                      "the box says where the file is")
        self.dismiss_box("could not be read, and no copy of them could be kept")
        dialog = self.login_dialog()
        # The dialog goes on with the defaults; choosing another server would be saved.
        self.press(self.find(pyatspi.ROLE_CHECK_BOX, "Use local server", within=dialog))
        self.settle_settings()
        with open(self.identities_path()) as source:
            self.assertEqual(source.read(), broken, "the only copy of the accounts was written over")
        self.assertIsNone(self.process.poll())

class HungKeyring(ClientRun):
    """The client's session bus leads to a keyring daemon that holds its name and never
    answers (each call gives up only at the store's 15 s limit); the accessibility bus
    is the session's own."""

    def setUp(self):
        super().setUp()
        bus_folder = os.path.join(self.folder, "bus")
        os.makedirs(bus_folder)
        self.keyring = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "silent_keyring.py"), bus_folder],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        address = self.keyring.stdout.readline().strip()
        self.calls = queue.Queue()
        threading.Thread(target=lambda: [self.calls.put(line.strip()) for line in self.keyring.stdout],
                         daemon=True).start()
        accessibility = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                       capture_output=True, text=True).stdout.strip()
        self.assertTrue(address and accessibility, "no private bus or no accessibility bus")
        self.client_env = {"DBUS_SESSION_BUS_ADDRESS": address, "AT_SPI_BUS_ADDRESS": accessibility}

    def tearDown(self):
        super().tearDown()
        self.keyring.stdin.close()
        self.keyring.wait(10)

    def test_the_login_dialog_is_shown_and_answers_while_the_keyring_hangs(self):
        self.save_account("acc-1", "kim", "password", auto_login=False)
        self.start_client()
        dialog = self.login_dialog()
        self.find(pyatspi.ROLE_LABEL, "Logged in as kim", within=dialog)
        self.assertTrue(self.calls.empty(), "the dialog waited for the keyring before it was shown")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Log in now", within=dialog))
        self.assertTrue(self.calls.get(timeout=WAIT).startswith("call "), "the password was not asked for")
        # The keyring holds the request unanswered; the dialog is drawn and answers meanwhile.
        self.find(pyatspi.ROLE_LABEL, "Checking your login...", within=self.login_dialog())
        self.assertIsNone(self.process.poll())

if __name__ == "__main__":
    main()
