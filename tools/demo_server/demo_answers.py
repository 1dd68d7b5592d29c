"""How the demo server answers the player's keys and commands: the `keybind` packets
of the game keys, the slash commands, the player lists, the friends hub, the options
menu and the other global menus the client's shortcuts ask for."""

import random

from demo_menus import BOARD_ID, SCOREBOARD_ID

HELP = {
    "main_menu": "Main menu. Arrows choose, Enter opens, Escape logs out. F2 lists the players online.",
    SCOREBOARD_ID: "The scoreboard refreshes by itself. Escape goes back.",
    BOARD_ID: "The board: arrows move, Space or x marks your cell, Escape goes back.",
    "rules": "The rules. Escape goes back to the main menu.",
    "online_users": "The players online. Escape goes back.",
    "friends_hub_menu": "Your friends. Escape goes back.",
    "options_menu": "Your options: the client's own options and the language. Escape goes back.",
}

PLAYERS = [("demo", "Pig"), ("Robin", "Farkle"), ("Kim", None)]

# The submenus that Escape, sent as a key, leaves for the main menu.
SUBMENUS = {SCOREBOARD_ID, BOARD_ID, "rules", "online_users", "friends_hub_menu", "options_menu"}

# The languages of the options menu, each named in its own language.
LANGUAGES = {"en": "English", "vi": "Tiếng Việt", "es": "Español"}

MAX_DICE, MAX_SIDES = 20, 100


def roll(args, chooser=random.randint):
    """The answer to /roll: one six-sided die, or NdM such as 2d6 (bounded)."""
    count, sides = 1, 6
    text = args.strip().lower()
    if text:
        parts = text.split("d")
        if len(parts) != 2 or not parts[1].isdigit() or not (parts[0] == "" or parts[0].isdigit()):
            return "Roll what? Try /roll or /roll 2d6."
        count, sides = int(parts[0] or 1), int(parts[1])
        if not (1 <= count <= MAX_DICE and 2 <= sides <= MAX_SIDES):
            return "Between 1 and %d dice of 2 to %d sides." % (MAX_DICE, MAX_SIDES)
    dice = [chooser(1, sides) for _ in range(count)]
    if count == 1:
        return "You roll a %d." % dice[0]
    return "You roll %s: %d in all." % (", ".join(str(d) for d in dice), sum(dice))


def online_menu(with_games):
    items = []
    for name, game in PLAYERS:
        shown = name
        if with_games:
            shown += " playing " + game if game else " in the lobby"
        items.append({"text": shown, "id": "player-" + name})
    return {"type": "menu", "menu_id": "online_users", "items": items}


FRIENDS_MENU = {"type": "menu", "menu_id": "friends_hub_menu", "items": [
    {"text": "Robin, online", "id": "friend-robin"},
    {"text": "Minh, offline", "id": "friend-minh"},
]}


def options_menu():
    """Alt+O: the client's options dialog, and the interface language."""
    items = [{"text": "Client options", "id": "client_options"}]
    items += [{"text": "Language: " + name, "id": "language-" + code} for code, name in LANGUAGES.items()]
    items.append({"text": "Back", "id": "back"})
    return {"type": "menu", "menu_id": "options_menu", "items": items}


class KeysAndCommands:
    """Answers one connection's keys and commands; `locales` keeps each player's
    chosen language for their next login."""

    def __init__(self, connection, main_menu, locales):
        self.connection = connection
        self.main_menu = main_menu
        self.locales = locales

    async def say(self, text, buffer="misc"):
        await self.connection.send({"type": "speak", "text": text, "buffer": buffer})

    async def answer(self, packet):
        kind = packet.get("type")
        if kind == "keybind":
            await self.key(packet)
        elif kind == "slash_command":
            await self.command(str(packet.get("command", "")), str(packet.get("args", "")))
        elif kind in ("list_online", "list_online_with_games"):
            await self.connection.send(online_menu(kind == "list_online_with_games"))
        elif kind == "open_friends_hub":
            await self.connection.send(FRIENDS_MENU)
        elif kind == "open_options":
            await self.connection.send(options_menu())
        elif kind == "menu" and packet.get("menu_id") == "options_menu":
            await self.choose_option(packet.get("selection_id"))
        elif kind in ("open_admin_menu", "broadcast_cmd"):
            await self.say("Only administrators can do that.")
        elif kind == "admins_cmd":
            await self.say("No administrators are online.")
        elif kind in ("set_table_visibility_cmd", "check_table_visibility_cmd", "set_table_pw_cmd",
                      "remove_table_pw_cmd", "check_table_pw_cmd"):
            await self.say("You are not at a table.")

    async def choose_option(self, item):
        if item == "client_options":
            await self.connection.send({"type": "open_client_options"})
        elif isinstance(item, str) and item.startswith("language-") and item[len("language-"):] in LANGUAGES:
            code = item[len("language-"):]
            self.locales[self.connection.username] = code
            await self.connection.send({"type": "update_locale", "locale": code})
            await self.say(LANGUAGES[code])
        else:
            await self.connection.send(self.main_menu)

    async def key(self, packet):
        key, menu_id = packet.get("key"), packet.get("menu_id")
        if key == "f1":
            await self.say(HELP.get(menu_id, "No help for this menu."))
        elif key == "escape" and menu_id in SUBMENUS:
            self.connection.live.stop()
            await self.connection.send(self.main_menu)
        elif menu_id == BOARD_ID and key in ("space", "x"):
            item = packet.get("menu_item_id")
            if isinstance(item, str) and item.startswith("cell-"):
                await self.connection.live.mark(int(item[len("cell-"):]))
            else:
                await self.say("Move to a cell first.", "game")
        elif menu_id == BOARD_ID and isinstance(key, str) and len(key) == 1:
            await self.say("Space or x marks the cell you are on.", "game")

    async def command(self, word, args):
        if word == "roll":
            await self.say(roll(args), "game")
        elif word in ("help", "commands"):
            await self.say("Commands: /roll, /roll 2d6, /g message for the global chat, /admins.")
        else:
            await self.say("Unknown command /%s. Try /help." % word)
