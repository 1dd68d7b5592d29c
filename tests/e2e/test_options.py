#!/usr/bin/python3
"""The player's own settings on the real client: the options dialog the server opens
(its pages, spinners with a live preview, save, cancel and reset), the settings the
server sets, the volume keys and the dialog's interface cues."""

import json
import os

import pyatspi

from harness import ClientRun, descendants, main, name_of, role_of, showing, wait_until

PAGES = ["Audio", "Social", "Interface"]
QUESTION = "Reset the options on the Audio page to the saved values?"
ECHO_CANCELLATION = "Cancel the echo of the speakers in voice chat (not needed with headphones)"
CHECK_BOXES = ["Mute global chat", "Mute table chat", "Play typing sounds",
               "Enter adds a new line in multi-line input, Ctrl+Enter sends", ECHO_CANCELLATION]
SPINNERS = ["Music volume", "Sound volume", "Ambience volume", "Voice chat volume"]


class OptionsRun(ClientRun):
    def open_main_window(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        window = self.main_window()
        self.server.wait_for("authorize")
        # Packets are handled in order: once this is spoken the login has been answered.
        self.marker("logged in")
        return window

    def marker(self, text):
        self.server.send({"type": "speak", "text": text})
        self.wait_spoken(text)

    def stored_options(self):
        return self.identities().get("client_options", {})

    def settled_options(self):
        return self.settled_identities().get("client_options", {})

    def stored_eventually(self, condition, what):
        """The stored options once `condition(options)` holds."""
        return wait_until(lambda: condition(self.stored_options()) and self.stored_options(), what)

    def audio_lines(self):
        if not os.path.exists(self.audio_log):
            return []
        with open(self.audio_log) as source:
            return [json.loads(line) for line in source if line.strip()]

    def plays(self, asset):
        return [line for line in self.audio_lines() if line.get("event") == "play" and line.get("asset") == asset]

    def played_volume(self, packet, asset):
        """Has the server play `asset` now and returns the volume the engine gave it."""
        before = len(self.plays(asset))
        self.server.send(dict(packet, type="audio", version=1, command="play", asset=asset))
        line = wait_until(lambda: len(self.plays(asset)) > before and self.plays(asset)[before],
                          "%s played; log %r" % (asset, self.audio_lines()[-5:]))
        return line["volume"]

    def effect_volume(self):
        return self.played_volume({"kind": "sfx"}, "notify.ogg")

    def music_volume(self):
        return self.played_volume({"kind": "music", "handle": "probe", "fade_in_ms": 0, "loop": False},
                                  "download_loop.ogg")

    # --- the dialog ------------------------------------------------------------
    def open_options(self):
        self.server.send({"type": "open_client_options"})
        return self.window(pyatspi.ROLE_DIALOG, "Client options")

    def spinner(self, dialog, label):
        return self.find(pyatspi.ROLE_SPIN_BUTTON, label, within=dialog)

    def value_of(self, spinner):
        return spinner.queryValue().currentValue

    def type_into(self, spinner, text):
        # Without a window manager the dialog has the X input focus only where the
        # pointer lets it, and a control's focus is not reported until the window has it.
        self.focus_window()
        spinner.queryComponent().grabFocus()
        wait_until(lambda: self.focused(spinner), "the spinner to have the focus")
        self.keys("ctrl+a")
        self.type_text(text)
        wait_until(lambda: self.text_of(spinner) == text, "%r in the spinner; it shows %r" % (text, self.text_of(spinner)))

    def button(self, dialog, name):
        return self.find(pyatspi.ROLE_PUSH_BUTTON, name, within=dialog)

    def close_with(self, dialog, name):
        self.press(self.button(dialog, name))
        wait_until(lambda: not showing(dialog) or dialog not in self.windows(), "the dialog to close")

    def answer(self, question, choice):
        """Presses `choice` in the box that asks `question`."""
        box, buttons = wait_until(lambda: self.shown_box(question, choice),
                                  "the question %r with %r" % (question, choice))
        self.press(buttons[choice])
        wait_until(lambda: not showing(box) or box not in self.windows(), "the question to close")


class OptionsDialog(OptionsRun):
    def test_pages_spinners_and_a_sound_volume_that_never_goes_below_ten(self):
        self.open_main_window()
        dialog = self.open_options()
        tabs = [name_of(node) for node in descendants(dialog) if role_of(node) == pyatspi.ROLE_PAGE_TAB]
        self.assertEqual(tabs, PAGES)
        self.assertEqual([self.value_of(self.spinner(dialog, label)) for label in SPINNERS], [20, 100, 20, 80])
        for label in CHECK_BOXES:
            self.find(pyatspi.ROLE_CHECK_BOX, label, within=dialog, visible=False)

        sound = self.spinner(dialog, "Sound volume")
        self.type_into(sound, "5")
        # The preview takes effect while the text is typed, before the field is left.
        self.assertAlmostEqual(self.effect_volume(), 0.1)
        self.assertTrue(self.focused(sound))

        # The voice spinner cannot go below 10.
        voice = self.spinner(dialog, "Voice chat volume")
        self.type_into(voice, "5")
        self.keys("Tab")
        wait_until(lambda: self.value_of(voice) == 10, "the voice spinner at 10; it holds %r" % self.value_of(voice))

        self.close_with(dialog, "Save")
        sent = self.server.wait_for("client_options")
        self.assertEqual(sent["options"]["audio"]["sound_volume"], 10)
        self.assertEqual(sent["options"]["audio"]["voice_volume"], 10)
        stored = self.stored_eventually(lambda options: options == sent["options"], "the sent options stored")
        self.assertEqual(stored["audio"]["music_volume"], 20)

    def test_enter_saves_what_is_typed_and_escape_cancels(self):
        self.open_main_window()
        dialog = self.open_options()
        self.type_into(self.spinner(dialog, "Ambience volume"), "35")
        self.keys("Return")
        wait_until(lambda: not showing(dialog) or dialog not in self.windows(), "Enter to close the dialog")
        self.assertEqual(self.server.wait_for("client_options")["options"]["audio"]["ambience_volume"], 35)
        dialog = self.open_options()
        self.type_into(self.spinner(dialog, "Ambience volume"), "60")
        self.keys("Escape")
        wait_until(lambda: not showing(dialog) or dialog not in self.windows(), "Escape to close the dialog")
        self.marker("after escape")
        self.assertEqual(self.settled_options()["audio"]["ambience_volume"], 35)

    def test_cancel_keeps_the_previewed_music_and_saves_nothing(self):
        self.open_main_window()
        dialog = self.open_options()
        self.type_into(self.spinner(dialog, "Music volume"), "50")
        self.close_with(dialog, "Cancel")
        self.assertAlmostEqual(self.music_volume(), 0.5)
        self.marker("after cancel")
        self.assertNotIn("client_options", [packet["type"] for _, packet in self.server.seen()])
        self.assertEqual(self.settled_options()["audio"]["music_volume"], 20)

    def test_reset_asks_and_on_yes_restores_the_page(self):
        self.open_main_window()
        dialog = self.open_options()
        music = self.spinner(dialog, "Music volume")
        voice = self.spinner(dialog, "Voice chat volume")
        self.type_into(music, "70")
        self.type_into(voice, "5")
        self.assertAlmostEqual(self.music_volume(), 0.7)
        reset = self.button(dialog, "Reset to saved")

        self.press(reset)
        self.answer(QUESTION, "No")
        self.assertEqual(self.value_of(music), 70)

        # A reset of another page leaves the audio page and the engine as they are.
        page_list = self.find(pyatspi.ROLE_PAGE_TAB_LIST, "Client options", within=dialog)
        page_list.querySelection().selectChild(PAGES.index("Social"))
        self.press(reset)
        self.answer("Reset the options on the Social page to the saved values?", "Yes")
        self.assertEqual(self.value_of(music), 70)
        self.assertAlmostEqual(self.music_volume(), 0.7)
        page_list.querySelection().selectChild(PAGES.index("Audio"))

        self.press(reset)
        self.answer(QUESTION, "Yes")
        wait_until(lambda: self.value_of(music) == 20, "the stored music volume back in the spinner")
        self.assertEqual(self.value_of(voice), 80)
        self.assertAlmostEqual(self.music_volume(), 0.2)
        self.close_with(dialog, "Cancel")

    def test_moving_between_controls_plays_the_focus_cue_on_the_interface_bus(self):
        self.open_main_window()
        dialog = self.open_options()
        music = self.spinner(dialog, "Music volume")
        self.focus_window()
        wait_until(lambda: self.focused(music), "the first spinner to have the focus")
        before = len(self.plays("menuclick.ogg"))
        self.keys("Tab")
        wait_until(lambda: self.focused(self.spinner(dialog, "Sound volume")), "the focus on the next spinner")
        wait_until(lambda: len(self.plays("menuclick.ogg")) > before, "the focus cue")
        cue = self.plays("menuclick.ogg")[-1]
        self.assertEqual(cue["bus"], "ui")
        self.close_with(dialog, "Cancel")

    def test_typing_sounds_turned_off_are_silent_at_once_after_save(self):
        window = self.open_main_window()
        dialog = self.open_options()
        self.find(pyatspi.ROLE_PAGE_TAB_LIST, within=dialog).querySelection().selectChild(PAGES.index("Interface"))
        box = self.find(pyatspi.ROLE_CHECK_BOX, "Play typing sounds", within=dialog)
        before = len(self.plays("menuclick.ogg"))
        self.press(box)
        wait_until(lambda: not box.getState().contains(pyatspi.STATE_CHECKED), "the box to be cleared")
        # Toggling the box gives its cue.
        wait_until(lambda: len(self.plays("menuclick.ogg")) > before, "the check box cue")
        self.close_with(dialog, "Save")
        self.server.wait_for("client_options")
        self.stored_eventually(lambda options: options["interface"]["play_typing_sounds"] is False,
                               "typing sounds off stored")
        self.server.send({"type": "request_input", "prompt": "Your name?", "input_id": "q"})
        field = self.find(pyatspi.ROLE_TEXT, "Your name?", within=window)
        wait_until(lambda: self.focused(field), "the edit field to take the focus")
        self.type_text("abc")
        wait_until(lambda: self.text_of(field) == "abc", "the typed text")
        self.marker("typed")
        self.assertEqual(self.played("typing"), [])

    def test_echo_cancellation_is_on_until_the_player_turns_it_off(self):
        self.open_main_window()
        dialog = self.open_options()
        box = self.find(pyatspi.ROLE_CHECK_BOX, ECHO_CANCELLATION, within=dialog)
        self.assertTrue(box.getState().contains(pyatspi.STATE_CHECKED))
        self.press(box)
        wait_until(lambda: not box.getState().contains(pyatspi.STATE_CHECKED), "the box to be cleared")
        self.close_with(dialog, "Save")
        self.server.wait_for("client_options")
        self.stored_eventually(lambda options: options["audio"].get("voice_echo_cancellation") is False,
                               "echo cancellation off stored")
        dialog = self.open_options()
        box = self.find(pyatspi.ROLE_CHECK_BOX, ECHO_CANCELLATION, within=dialog)
        self.assertFalse(box.getState().contains(pyatspi.STATE_CHECKED))
        self.close_with(dialog, "Cancel")

    def test_a_second_request_while_open_keeps_one_dialog(self):
        self.open_main_window()
        dialog = self.open_options()
        self.server.send({"type": "open_client_options"})
        self.marker("asked again")
        dialogs = [w for w in self.windows() if role_of(w) == pyatspi.ROLE_DIALOG and name_of(w) == "Client options"
                   and showing(w)]
        self.assertEqual(len(dialogs), 1)
        self.close_with(dialog, "Cancel")

    def test_a_rejected_login_while_open_closes_the_dialog_and_the_window(self):
        self.open_main_window()
        dialog = self.open_options()
        self.server.send({"type": "login_failed", "reason": "wrong_password"})
        self.dismiss_box("Wrong password. Automatic login has been turned off for this account.")
        self.login_dialog()
        self.assertNotIn(dialog, [w for w in self.windows() if showing(w)])
        self.assertIsNone(self.process.poll())


class LoginCues(OptionsRun):
    def test_the_login_dialog_gives_focus_and_press_cues(self):
        self.start_client()
        dialog = self.login_dialog()
        register = self.find(pyatspi.ROLE_PUSH_BUTTON, "Register a new account", within=dialog)
        self.focus_window()
        wait_until(lambda: self.focused(register), "the first button to have the focus")
        before = len(self.plays("menuclick.ogg"))
        self.keys("Tab")
        wait_until(lambda: len(self.plays("menuclick.ogg")) > before, "the focus cue")
        self.assertEqual(self.plays("menuclick.ogg")[-1]["bus"], "ui")


class ServerSettings(OptionsRun):
    def test_a_setting_from_the_server_is_stored_bounded_and_applied(self):
        self.open_main_window()
        self.server.send({"type": "update_preference", "key": "audio/sound_volume", "value": 5})
        wait_until(lambda: self.stored_options()["audio"]["sound_volume"] == 10, "the bounded volume stored")
        self.assertAlmostEqual(self.effect_volume(), 0.1)

        self.server.send({"type": "update_preference", "key": "social/mute_global_chat", "value": False})
        self.server.send({"type": "update_preference", "key": "audio/sound_volume", "value": None})
        self.server.send({"type": "update_preference", "key": "audio/music_volume/loud", "value": 5})
        self.marker("settings sent")
        settled = self.settled_options()
        self.assertEqual(settled["audio"]["sound_volume"], 10)
        self.assertIs(settled["social"]["mute_global_chat"], False)
        self.assertEqual(settled["audio"]["music_volume"], 20)
        self.assertIsNone(self.process.poll())

    def test_a_stored_sound_volume_of_0_starts_at_10(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        record = self.identities()
        record["client_options"] = {"audio": {"sound_volume": 0, "music_volume": 0}}
        with open(self.identities_path(), "w") as out:
            json.dump(record, out)
        self.start_client()
        self.main_window()
        self.server.wait_for("authorize")
        self.marker("logged in")
        self.assertAlmostEqual(self.plays("open.ogg")[0]["volume"], 0.1, msg="the window's first sound")
        self.assertAlmostEqual(self.effect_volume(), 0.1)
        self.assertAlmostEqual(self.music_volume(), 0.0)

    def test_the_options_lists_ask_for_the_stored_options(self):
        self.open_main_window()
        self.server.send({"type": "update_options_lists", "games": [], "languages": {"en": "English"}})
        sent = self.server.wait_for("client_options")["options"]
        self.stored_eventually(lambda options: options == sent, "the sent options stored")


class VolumeKeys(OptionsRun):
    def test_f10_steps_the_music_up_to_100_and_f7_the_ambience_down_to_0(self):
        window = self.open_main_window()
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        for expected in [30, 40, 50, 60, 70, 80, 90, 100, 100]:
            self.keys("F10")
            self.wait_spoken("Music volume %d%%" % expected)
            sent = self.server.wait_for("set_preference", where=lambda p: p["key"] == "audio/music_volume")
            self.assertEqual(sent["value"], expected)
        self.stored_eventually(lambda options: options["audio"]["music_volume"] == 100, "music at 100 stored")
        for expected in [10, 0, 0]:
            self.keys("F7")
            sent = self.server.wait_for("set_preference", where=lambda p: p["key"] == "audio/ambience_volume")
            self.assertEqual(sent["value"], expected)
        self.wait_spoken("Ambience volume 0%")
        self.stored_eventually(lambda options: options["audio"]["ambience_volume"] == 0, "ambience at 0 stored")
        self.assertEqual(self.settled_options()["audio"]["music_volume"], 100)


if __name__ == "__main__":
    main()
