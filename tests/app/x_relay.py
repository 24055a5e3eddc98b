#!/usr/bin/env python3
"""An X display that relays every connection to a real X server and writes how many clients
have connected so far to COUNT-FILE after each one. Prints the display number it serves once it
listens. Usage: x_relay.py REAL-DISPLAY-NUMBER COUNT-FILE"""
import os
import socket
import sys
import threading


def relay(source, target):
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    for end in (source, target):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for number in range(400, 600):
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{number}")
            break
        except OSError:
            continue
    else:
        sys.exit("no free display number")
    listener.listen(8)
    print(number, flush=True)
    clients = 0
    while True:
        client, _ = listener.accept()
        clients += 1
        written = sys.argv[2] + ".new"
        with open(written, "w") as count:
            count.write(f"{clients}\n")
        os.replace(written, sys.argv[2])
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect(f"\0/tmp/.X11-unix/X{sys.argv[1]}")
        for ends in ((client, server), (server, client)):
            threading.Thread(target=relay, args=ends, daemon=True).start()


main()
