# Drives ldapaux against a directory:
#   ldapaux_check.py MODULE_DIR URI USER_DN PASSWORD
# Prints one line per case, "name: outcome"; the test compares the lines.
import socket
import sys
import threading

import ldap

sys.path.insert(0, sys.argv[1])
import ldapaux  # noqa: E402

WHOAMI = "1.3.6.1.4.1.4203.1.11.3"
uri, user, password = sys.argv[2:5]


def outcome(call):
    try:
        return repr(call())
    except Exception as e:  # the text is what the test checks
        return "%s %s" % (type(e).__name__, e)


def connect(address):
    conn = ldap.initialize(address)
    conn.set_option(ldap.OPT_NETWORK_TIMEOUT, 5)
    return conn


conn = connect(uri)
conn.simple_bind_s(user, password)
print("whoami:", outcome(lambda: ldapaux.extended_operation_s(conn, WHOAMI, None)))
print("whoami-empty-value:", outcome(lambda: ldapaux.extended_operation_s(conn, WHOAMI, b"")))
print("unknown-oid:", outcome(lambda: ldapaux.extended_operation_s(conn, "1.2.3.4.5.6.7", None)))


class Impostor:
    def __init__(self, l):
        self._l = l


print("no-args:", outcome(lambda: ldapaux.extended_operation_s()))
print("oid-none:", outcome(lambda: ldapaux.extended_operation_s(conn, None, None)))
print("value-number:", outcome(lambda: ldapaux.extended_operation_s(conn, WHOAMI, 5)))
print("no-_l:", outcome(lambda: ldapaux.extended_operation_s(object(), WHOAMI, None)))
print("instance-without-_l:", outcome(lambda: ldapaux.extended_operation_s(Exception(), WHOAMI, None)))
print("impostor-_l:", outcome(lambda: ldapaux.extended_operation_s(Impostor(b"x" * 64), WHOAMI, None)))

# A second call on a connection whose slot is taken: one call hangs on a
# server that accepts and never answers, the other comes while it waits
# (which also shows the first runs without the interpreter lock).
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(1)
hung = connect("ldap://127.0.0.1:%d" % silent.getsockname()[1])
first = {}
worker = threading.Thread(target=lambda: first.update(r=outcome(
    lambda: ldapaux.extended_operation_s(hung, WHOAMI, None))))
worker.start()
silent.settimeout(10)
peer, _ = silent.accept()  # the first call is inside the library now
print("overlapping-call:", outcome(lambda: ldapaux.extended_operation_s(hung, WHOAMI, None)))
peer.close()
silent.close()
worker.join(10)
print("first-call-after-close:", first.get("r", "still running")[:40])

handle = conn._l
conn.unbind_s()
print("unbound-handle:", outcome(lambda: ldapaux.extended_operation_s(Impostor(handle), WHOAMI, None)))
print("unbound:", outcome(lambda: ldapaux.extended_operation_s(conn, WHOAMI, None)))
print("done: yes")
