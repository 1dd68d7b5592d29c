#!/usr/bin/python3
"""A session bus of its own on which the Secret Service's name is held by a peer that
never answers, as a hung keyring daemon does. Prints the bus's address, then one line
"call <member>" for every call to the Secret Service it swallows; ends when its
standard input closes.

    /usr/bin/python3 tests/e2e/silent_keyring.py FOLDER
"""

import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.secrets"


def start_bus(folder):
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as out:
        out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                  '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                  '<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>'
                  '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                  '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % folder)
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def main():
    daemon, address = start_bus(sys.argv[1])
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    lock = threading.Lock()

    def swallow(_connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
            with lock:
                print("call " + (message.get_member() or "?"), flush=True)
            return None
        return message

    connection.add_filter(swallow)
    connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", (NAME, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    with lock:
        print(address, flush=True)
    loop = GLib.MainLoop()
    threading.Thread(target=lambda: (sys.stdin.read(), loop.quit()), daemon=True).start()
    loop.run()
    daemon.kill()


if __name__ == "__main__":
    main()
