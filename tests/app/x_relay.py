#!/usr/bin/env python3
"""An X display that relays every connection to a real X server and writes how many clients
have connected so far to COUNT-FILE after each one. Prints the display number it serves once it
listens. Usage: x_relay.py REAL-DISPLAY-NUMBER COUNT-FILE"""
import os
import sys
import threading

from x_display_relay import connect_to_display, listen_on_free_display, relay


def main():
    listener = listen_on_free_display(range(400, 600))
    clients = 0
    while True:
        client, _ = listener.accept()
        clients += 1
        written = sys.argv[2] + ".new"
        with open(written, "w") as count:
            count.write(f"{clients}\n")
        os.replace(written, sys.argv[2])
        server = connect_to_display(sys.argv[1])
        for ends in ((client, server), (server, client)):
            threading.Thread(target=relay, args=ends, daemon=True).start()


main()
