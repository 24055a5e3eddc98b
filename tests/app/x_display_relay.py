"""What the test displays share: a display number of their own to listen on, and the relaying
of a client's bytes to a real X server."""
import socket
import sys


def listen_on_free_display(numbers):
    """A listening socket on the first free display of numbers; prints that number."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for number in numbers:
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{number}")
            break
        except OSError:
            continue
    else:
        sys.exit("no free display number")
    listener.listen(8)
    print(number, flush=True)
    return listener


def connect_to_display(number):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect(f"\0/tmp/.X11-unix/X{number}")
    return server


def relay(source, target, limit=None):
    """Passes source's bytes on to target until either end goes, or until limit bytes have
    passed; then shuts both down."""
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
