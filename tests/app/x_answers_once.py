#!/usr/bin/env python3
"""An X display that answers one client part-way and then goes away: the first connection is
relayed to a real X server until the server has sent CUT bytes to it (0: none at all), then it
is cut and the display stops listening, as if the server had gone while that client was
setting up. Prints the display number it serves once it listens.
Usage: x_answers_once.py REAL-DISPLAY-NUMBER CUT"""
import sys
import threading

from x_display_relay import connect_to_display, listen_on_free_display, relay


def main():
    cut = int(sys.argv[2])
    listener = listen_on_free_display(range(200, 400))
    client, _ = listener.accept()
    server = connect_to_display(sys.argv[1])
    threading.Thread(target=relay, args=(client, server), daemon=True).start()
    relay(server, client, cut)
    listener.close()
    threading.Event().wait()


main()
