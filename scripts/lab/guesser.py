"""Guesses passwords at a cluster's object manager from addresses of its
own, for the lab's node-down-flood scenario: every attempt a new HTTPS
connection with a wrong password, as a flood of guesses comes.

  guesser.py --address ADDRESS --port PORT --ca FILE --seconds S
             --source ADDRESS ... --user NAME ... [--connections N]

N connections per source address and user (default 6) ask one after the
other until S seconds have passed or SIGTERM comes. Each answer is one line
on standard output, "<unix time> <user> <HTTP status, or what failed>", so
that the scenario reads when the flood was answered how. Traffic goes only
to ADDRESS; the loop is bounded by S.
"""

import argparse
import base64
import secrets
import signal
import socket
import ssl
import sys
import threading
import time

stop = threading.Event()
out_lock = threading.Lock()


def say(user, what):
    with out_lock:
        try:
            sys.stdout.write("%.3f %s %s\n" % (time.time(), user, what))
            sys.stdout.flush()
        except (OSError, ValueError):
            stop.set()  # nobody reads any more: the scenario is gone


def request(address, user):
    # A fresh wrong password each time: nothing the directory ever accepted.
    auth = base64.b64encode(("%s:x%s" % (user, secrets.token_hex(8))).encode()).decode()
    return ("POST /cimom HTTP/1.1\r\nHost: %s\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
            "CIMOperation: MethodCall\r\nCIMMethod: EnumerateInstances\r\nCIMObject: root%%2Fcimv2\r\n"
            "Authorization: Basic %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (address, auth)).encode()


def guess(a, ctx, source, user, end):
    while not stop.is_set() and time.monotonic() < end:
        s = None
        try:
            raw = socket.create_connection((a.address, a.port), timeout=20, source_address=(source, 0))
            s = ctx.wrap_socket(raw, server_hostname=a.address)
            s.sendall(request(a.address, user))
            head = s.recv(64)
            say(user, head[9:12].decode(errors="replace") if head.startswith(b"HTTP/") else "closed")
        except (OSError, ssl.SSLError) as e:
            say(user, type(e).__name__)
            stop.wait(0.2)  # the address away for a moment (a move): no busy loop
        finally:
            if s is not None:
                s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--ca", required=True)
    ap.add_argument("--seconds", type=float, required=True)
    ap.add_argument("--source", action="append", required=True)
    ap.add_argument("--user", action="append", required=True)
    ap.add_argument("--connections", type=int, default=6)
    a = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    ctx = ssl.create_default_context(cafile=a.ca)
    end = time.monotonic() + a.seconds
    threads = [threading.Thread(target=guess, args=(a, ctx, source, user, end), daemon=True)
               for source in a.source for user in a.user for _ in range(a.connections)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads) and not stop.wait(0.5):
        pass
    stop.set()
    for t in threads:
        t.join(25)  # an attempt ends within its socket's time-out
    return 0


if __name__ == "__main__":
    sys.exit(main())
