#!/usr/bin/env python3
"""An X display that answers one client part-way and then goes away: the first connection is
relayed to a real X server until the server has sent CUT bytes to it (0: none at all), then it
is cut and the display stops listening, as if the server had gone while that client was
setting up. Prints the display number it serves once it listens.
Usage: x_answers_once.py REAL-DISPLAY-NUMBER CUT"""
import socket
import sys
import threading


def relay(source, target, limit=None):
    passed = 0
    try:
        while data := source.recv(65536):
            if limit is not None and passed + len(data) >= limit:
                target.sendall(data[: limit - passed])
                break
            target.sendall(data)
            passed += len(data)
    except OSError:
        pass
    for end in (source, target):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    cut = int(sys.argv[2])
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
    client, _ = listener.accept()
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect(f"\0/tmp/.X11-unix/X{sys.argv[1]}")
    threading.Thread(target=relay, args=(client, server), daemon=True).start()
    relay(server, client, cut)
    listener.close()
    threading.Event().wait()


main()
