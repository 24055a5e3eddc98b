#!/usr/bin/env python3
"""An X display that answers one client and then none: the first connection is relayed to a
real X server, every later one is closed at once, as if the server had gone away meanwhile.
Prints the display number it serves once it listens.
Usage: x_answers_once.py REAL-DISPLAY-NUMBER"""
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
    for number in range(200, 400):
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{number}")
            break
        except OSError:
            continue
    else:
        sys.exit("no free display number")
    listener.listen(8)
    print(number, flush=True)
    first, _ = listener.accept()
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect(f"\0/tmp/.X11-unix/X{sys.argv[1]}")
    threading.Thread(target=relay, args=(first, server), daemon=True).start()
    threading.Thread(target=relay, args=(server, first), daemon=True).start()
    while True:
        later, _ = listener.accept()
        later.close()


main()
