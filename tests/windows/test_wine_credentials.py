"""Saved passwords in Windows' Credential Manager, through the real client under Wine.

The player logs in through the login dialog (worked through its own controls by
window-driver.exe): the verified login is saved, its password in the Credential
Manager and never in the settings file; the client started again logs in with the
password read back from there; the account removed in the login dialog takes its
credential with it (read with the client's own store by read-credential.exe).
Run by ci/wine-tests.
"""

import json
import os

from wine_client import BINARY_DIR, WAIT, Game, WineClientRun, main_of, run_wine, until_driven, wait_until

READ_CREDENTIAL = os.path.join(BINARY_DIR, "tests", "read-credential.exe")
LOGIN_DIALOG = "Corvanta login"
PASSWORD = "s3cret pass"
LOCAL_SERVER_ID = "local_dev_server"


def settings_folder():
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", os.environ["USER"], "AppData", "Roaming",
                        "Bramblecote", "Corvanta")


def credential(entry):
    read = run_wine(READ_CREDENTIAL, entry, check=False)
    if read.returncode != 0:
        raise AssertionError("read-credential failed: " + read.stdout + read.stderr)
    return read.stdout.rstrip("\r\n")


class Credentials(WineClientRun):
    game = Game()

    def identities(self):
        with open(os.path.join(settings_folder(), "identities.json"), encoding="utf-8") as source:
            return json.load(source)

    def write_identities(self):
        """A settings folder whose only server is this test's, with no account yet."""
        os.makedirs(settings_folder(), exist_ok=True)
        for name in os.listdir(settings_folder()):
            os.remove(os.path.join(settings_folder(), name))
        server = {"server_id": LOCAL_SERVER_ID, "name": "Local Dev Server", "host": "127.0.0.1",
                  "port": str(self.port), "notes": "", "accounts": {}}
        with open(os.path.join(settings_folder(), "identities.json"), "w") as out:
            json.dump({"last_server_id": LOCAL_SERVER_ID, "servers": {LOCAL_SERVER_ID: server}}, out)

    def restart(self):
        self.process.kill()
        self.process.wait(WAIT)
        self.client_output.close()
        self.start_client()

    def test_a_verified_login_keeps_its_password_there_until_the_account_is_removed(self):
        self.write_identities()
        self.start_client()
        until_driven("click", LOGIN_DIALOG, "Log in with an existing account")
        until_driven("set-text", "Log in", "User name", "robin")
        until_driven("set-text", "Log in", "Password", PASSWORD)
        until_driven("click", "Log in", "Log in")
        check = self.server.wait_for("authorize", timeout=WAIT, connection=1)
        self.assertEqual((check["username"], check["password"]), ("robin", PASSWORD))
        self.server.wait_for("authorize", timeout=WAIT, connection=2)

        accounts = self.identities()["servers"][LOCAL_SERVER_ID]["accounts"]
        self.assertEqual([account["username"] for account in accounts.values()], ["robin"])
        entry = LOCAL_SERVER_ID + "|" + list(accounts)[0]
        with open(os.path.join(settings_folder(), "identities.json"), encoding="utf-8") as source:
            self.assertNotIn("s3cret", source.read())
        self.assertEqual(credential(entry), "found " + PASSWORD)

        # Started again, the client logs in with the password read back from the Manager.
        self.restart()
        until_driven("has-text", LOGIN_DIALOG, "Logged in as robin")
        until_driven("click", LOGIN_DIALOG, "Log in now")
        again = self.server.wait_for("authorize", timeout=WAIT, connection=3)
        self.assertEqual((again["username"], again["password"]), ("robin", PASSWORD))

        # Removing the account in the login dialog removes its credential.
        self.restart()
        until_driven("click", LOGIN_DIALOG, "Remove this account")
        until_driven("has-text", "OK", "The account has been removed.")
        until_driven("click", "OK", "OK")
        wait_until(lambda: not self.identities()["servers"][LOCAL_SERVER_ID]["accounts"], "the account to go")
        self.assertEqual(credential(entry), "missing")
        self.assertNotIn(PASSWORD, self.client_log())


if __name__ == "__main__":
    main_of()
