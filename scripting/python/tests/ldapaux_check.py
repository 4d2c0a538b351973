# Drives ldapaux against a directory:
#   ldapaux_check.py MODULE_DIR URI USER_DN PASSWORD
# Prints one line per case, "name: outcome"; the test compares the lines.
import socket
import sys
import threading
import time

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


def silent_server():
    """A server that accepts and never answers: a call to it waits until
    the server goes away."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    server.settimeout(10)
    return server, connect("ldap://127.0.0.1:%d" % server.getsockname()[1])


def start(results, name, call):
    results[name] = "still running"
    thread = threading.Thread(target=lambda: results.update({name: outcome(call)}))
    thread.start()
    return thread


def close(server, peer):
    # The listener first, so that a call that tries the address again is
    # refused at once.
    server.close()
    peer.close()


# Calls on one connection while ldapaux's call waits inside the library
# (which also shows that it waits without the interpreter lock): the
# binding's own call and a second ldapaux call wait for it, and only a
# caller that bypasses the binding's lock is refused.
silent, hung = silent_server()
results = {}
threads = [start(results, "first", lambda: ldapaux.extended_operation_s(hung, WHOAMI, None))]
peer, _ = silent.accept()  # the first call is inside the library now
threads.append(start(results, "binding", lambda: hung.whoami_s()))
threads.append(start(results, "second", lambda: ldapaux.extended_operation_s(hung, WHOAMI, None)))
time.sleep(0.5)
print("binding-call-waits:", threads[1].is_alive())
print("second-call-waits:", threads[2].is_alive())
print("call-bypassing-the-lock:", outcome(lambda: ldapaux.extended_operation_s(Impostor(hung._l), WHOAMI, None)))
close(silent, peer)
for t in threads:
    t.join(10)
print("first-call-after-close:", results["first"][:40])
print("binding-call-ended:", results["binding"] != "still running")
print("second-call-ended:", results["second"] != "still running")

# The other way round: ldapaux waits for a binding call under way.
silent, hung = silent_server()
results = {}
threads = [start(results, "binding", lambda: hung.whoami_s())]
peer, _ = silent.accept()
threads.append(start(results, "ldapaux", lambda: ldapaux.extended_operation_s(hung, WHOAMI, None)))
time.sleep(0.5)
print("call-waits-for-binding:", threads[1].is_alive())
close(silent, peer)
for t in threads:
    t.join(10)
print("call-after-binding-ended:", results["ldapaux"] != "still running")

handle = conn._l
conn.unbind_s()
print("unbound-handle:", outcome(lambda: ldapaux.extended_operation_s(Impostor(handle), WHOAMI, None)))
print("unbound:", outcome(lambda: ldapaux.extended_operation_s(conn, WHOAMI, None)))
print("done: yes")
