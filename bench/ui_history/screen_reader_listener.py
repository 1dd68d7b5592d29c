#!/usr/bin/python3
"""Listens on the accessibility bus for the events a screen reader asks for (text
changes, caret moves, focus, states), so that the toolkit's accessibility bridge sends
them as it would to a screen reader, and reads each inserted text. Runs until killed;
prints "listening" once registered."""

import pyatspi


def on_event(event):
    if event.type.startswith("object:text-changed"):
        _ = event.any_data


pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:text-caret-moved",
                                       "object:state-changed", "object:children-changed", "focus:")
print("listening", flush=True)
pyatspi.Registry.start()
