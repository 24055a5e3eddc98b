#!/usr/bin/python3
"""Reads the running program over AT-SPI as a screen reader does, presses START through its
accessible action and waits for the intro panel. Exits 0 when all of it holds, else prints
what was wrong and exits 1. Usage: screen_reader.py CAPTION"""
import sys
import time

import pyatspi

INTERNAL_NAMES = {"Memo1", "Memo2", "Memo3", "Panel1", "Panel2"}


def fail(message):
    print("screen reader: " + message, file=sys.stderr)
    sys.exit(1)


def find_application(name, seconds=30):
    """The program's accessible application, once it has registered."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    fail("waited %d s for the program to show up on the accessibility bus" % seconds)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, -1)


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    fail("waited %d s: %s" % (seconds, what))


def main():
    caption = sys.argv[1]
    app = find_application("de.velmora.wandelwerk")
    frames = [n for n in walk(app) if n.getRoleName() in ("frame", "window")]
    if [f.name for f in frames] != [caption]:
        fail("windows by name: %r" % [(f.getRoleName(), f.name) for f in frames])

    for node in walk(app):
        exposed = {node.name, node.description, text_of(node)}
        if exposed & INTERNAL_NAMES:
            fail("%s exposes %r" % (node.getRoleName(), exposed & INTERNAL_NAMES))

    start = [n for n in walk(app) if n.name == "START"]
    if len(start) != 1 or start[0].getRoleName() != "push button" or not showing(start[0]):
        fail("START as a shown push button: %r" % [(n.getRoleName(), showing(n)) for n in start])
    if action_names(start[0]) != ["Press"]:
        fail("START's actions: %r" % action_names(start[0]))
    if start[0].getState().contains(pyatspi.STATE_FOCUSABLE):
        fail("START is focusable")

    start[0].queryAction().doAction(0)

    def intro_shown():
        pictures = [n for n in walk(app) if n.getRoleName() == "image" and showing(n)]
        buttons = [n.name for n in walk(app) if n.getRoleName() == "push button" and showing(n)]
        steps = [p.description for p in pictures if "1. Dateien wählen" in p.description]
        return steps and buttons == ["aha !"]

    wait_for(intro_shown, "the intro panel with its steps did not come after pressing START")
    print("screen reader: found START, pressed it and read the intro")


main()
