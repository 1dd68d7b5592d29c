"""Speech of the real Windows client under Wine, where no screen reader runs.

With the stand-in NVDA controller client in its program folder (tests/windows/
nvda_controller_stand_in.cpp records every call), the client logs in and NVDA is seen
to be asked whether it runs, to speak and braille the welcome, and to cut off speech
before an interrupting line, with the text intact. Without any controller client
(NVDA absent, no JAWS, and SAPI answering E_NOTIMPL under Wine) the client still logs
in, keeps its speech log and answers keys, having said once that speech failed.
"""

import os
import shutil

from wine_client import NVDA_CLIENT, NVDA_STAND_IN, Game, WineClientRun, main_of, save_login, wait_until, \
    windows_path

WELCOME = "Welcome to Đà Lạt, kim."
CAFE = "The café on the corner opens at eight."
# What the client says, cutting off its other speech, when the server drops it.
CONNECTION_LOST = "Connection lost. Attempting to reconnect..."


class Welcome(Game):
    async def on_authorize(self, connection, packet):
        await super().on_authorize(connection, packet)
        await connection.send({"type": "speak", "text": WELCOME})
        await connection.send({"type": "speak", "text": CAFE})
        await connection.send({"type": "menu", "menu_id": "main_menu",
                               "items": [{"text": "Play", "id": "play"}, {"text": "Log out", "id": "logout"}]})


def nvda_calls(record):
    """The stand-in's record as (function, text or None) pairs, in order."""
    if not os.path.exists(record):
        return []
    with open(record, "rb") as source:
        text = source.read().decode("utf-16-le")
    calls = []
    for line in text.split("\n")[:-1]:
        function, _, said = line.partition("\t")
        calls.append((function, said if "\t" in line else None))
    return calls


class WineSpeech(WineClientRun):
    game = Welcome()

    def log_in(self, extra_env=None):
        save_login(self.port, "kim", "Đà Lạt secret")
        self.start_client(extra_env)
        authorize = self.server.wait_for("authorize", timeout=60)
        self.assertEqual(authorize.get("username"), "kim")
        self.wait_spoken(CAFE)

    def test_nvda_speaks_and_brailles_every_line_and_an_interruption_cancels_first(self):
        os.remove(os.path.join(self.program, NVDA_CLIENT))
        shutil.copyfile(NVDA_STAND_IN, os.path.join(self.program, NVDA_CLIENT))
        record = os.path.join(self.folder, "nvda.txt")
        self.log_in({"CORVANTA_NVDA_STAND_IN_LOG": windows_path(record)})

        def braille_of(text):
            return ("brailleMessage", text) in nvda_calls(record)
        wait_until(lambda: braille_of(CAFE), "the welcome brailled; NVDA was given %r" % nvda_calls(record))
        self.server.close()
        wait_until(lambda: braille_of(CONNECTION_LOST), "the interrupting line; NVDA was given %r" % nvda_calls(record))

        calls = nvda_calls(record)
        print("the stand-in NVDA's record:\n" + "\n".join(
            function + ("" if said is None else "\t" + said) for function, said in calls))
        self.assertEqual(calls[0], ("testIfRunning", None), "NVDA is asked first whether it runs")
        self.assertEqual([call for call in calls if call[0] == "testIfRunning"], [("testIfRunning", None)],
                         "asked once, not on every line")
        welcome = calls.index(("speakText", WELCOME))
        self.assertEqual(calls[welcome:welcome + 4], [("speakText", WELCOME), ("brailleMessage", WELCOME),
                                                      ("speakText", CAFE), ("brailleMessage", CAFE)])
        for function, said in calls:
            if function == "speakText":
                self.assertIn(("brailleMessage", said), calls, "every spoken line is brailled too")
        lost = calls.index(("speakText", CONNECTION_LOST))
        self.assertEqual(calls[lost - 1:lost + 2], [("cancelSpeech", None), ("speakText", CONNECTION_LOST),
                                                    ("brailleMessage", CONNECTION_LOST)],
                         "an interrupting line cancels the speech before it")
        self.assertEqual(calls.count(("cancelSpeech", None)), 1, "only the interrupting line cancels")
        self.assertIn({"text": CONNECTION_LOST, "interrupt": True}, self.spoken())
        self.assertIn("Speech goes to NVDA", self.client_log())

    def test_nvda_started_after_the_client_is_heard_at_a_later_line(self):
        os.remove(os.path.join(self.program, NVDA_CLIENT))
        shutil.copyfile(NVDA_STAND_IN, os.path.join(self.program, NVDA_CLIENT))
        record = os.path.join(self.folder, "nvda.txt")
        absent = os.path.join(self.folder, "nvda-absent")
        open(absent, "w").close()
        self.log_in({"CORVANTA_NVDA_STAND_IN_LOG": windows_path(record),
                     "CORVANTA_NVDA_STAND_IN_ABSENT": windows_path(absent)})
        self.assertEqual(set(nvda_calls(record)), {("testIfRunning", None)}, "NVDA is not running yet")

        os.remove(absent)  # the player starts NVDA
        sent = []

        def heard():
            sent.append("Line %d for NVDA." % len(sent))
            self.server.send({"type": "speak", "text": sent[-1]})
            return [said for function, said in nvda_calls(record) if function == "speakText"]
        spoken = wait_until(heard, "a line spoken through NVDA", interval=0.5)
        self.assertIn(spoken[0], sent, "NVDA takes the lines from the next look on")
        lines_before = len(self.spoken()) - len(sent) + sent.index(spoken[0])
        looks = nvda_calls(record).count(("testIfRunning", None))
        self.assertLess(looks, lines_before, "NVDA is looked for again now and then, not for every line")

    def test_without_a_screen_reader_the_client_logs_in_keeps_its_speech_log_and_answers_keys(self):
        os.remove(os.path.join(self.program, NVDA_CLIENT))
        self.log_in()
        self.keys("F1")
        keybind = self.server.wait_for("keybind", timeout=60)
        self.assertEqual(keybind.get("key"), "f1")
        # The buffer keys work in the menu from the start: the previous message, read
        # again, interrupts.
        self.keys("comma")
        wait_until(lambda: {"text": WELCOME, "interrupt": True} in self.spoken(),
                   "the previous message read again; spoken %r" % self.spoken())
        self.server.close()
        wait_until(lambda: {"text": CONNECTION_LOST, "interrupt": True} in self.spoken(),
                   "the interrupting line in the speech log; spoken %r" % self.spoken())
        log = self.client_log()
        self.assertIn("Speech through NVDA is not available", log)
        self.assertIn("Speech through JAWS is not available", log)
        self.assertEqual(log.count("Speech through SAPI 5 failed"), 1, log)
        self.assertEqual(self.process.poll(), None, "the client still runs")


if __name__ == "__main__":
    main_of()
