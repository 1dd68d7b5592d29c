#!/usr/bin/python3
"""The source tree keeps its layers: nothing below client/ui/ includes wxWidgets, a client
library includes only the libraries the README's layout lists before it, and the updater
and the client share no code."""

import os
import re
import sys
import unittest

SOURCE_DIR = os.environ.get("CORVANTA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def sources(folder):
    for root, _, files in os.walk(os.path.join(SOURCE_DIR, folder)):
        for name in files:
            if name.endswith((".cpp", ".hpp", ".h", ".cc")):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as source:
                    yield os.path.relpath(path, SOURCE_DIR), INCLUDE.findall(source.read())


def layout_order():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        return re.findall(r"^client/([a-z0-9_]+)/", readme.read(), re.M)


class Layering(unittest.TestCase):
    def test_the_layout_lists_every_client_library(self):
        listed = set(layout_order())
        present = {name for name in os.listdir(os.path.join(SOURCE_DIR, "client"))
                   if os.path.isdir(os.path.join(SOURCE_DIR, "client", name))}
        self.assertEqual(present - listed, set(), "client libraries missing from the README's layout")

    def test_each_rule_holds(self):
        order = layout_order()

        def below_ui_includes_wx(path, included):
            return path.startswith("client/") and not path.startswith("client/ui/") \
                and path != "client/main.cpp" and included.startswith("wx/")

        def includes_a_later_library(path, included):
            parts = path.split("/")
            if parts[0] != "client" or len(parts) < 3 or parts[1] not in order:
                return False
            match = re.match(r"client/([a-z0-9_]+)/", included)
            return bool(match) and match.group(1) in order and order.index(match.group(1)) > order.index(parts[1])

        def updater_uses_client(path, included):
            return path.startswith("updater/") and included.startswith("client/")

        def client_uses_updater(path, included):
            return path.startswith("client/") and included.startswith("updater/")

        rules = [below_ui_includes_wx, includes_a_later_library, updater_uses_client, client_uses_updater]
        for rule in rules:
            broken = [(path, included) for folder in ("client", "updater") for path, includes in sources(folder)
                      for included in includes if rule(path, included)]
            with self.subTest(rule=rule.__name__):
                self.assertEqual(broken, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
