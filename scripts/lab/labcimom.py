"""What the lab's checks against a cluster's object manager share
(bench/lab/flood_probe.py, cimom_flood_check.py): the directory's users
with their passwords, a TLS context that trusts the lab's authority, the
object manager's pid, and the checks' ok/FAIL lines."""

import os
import ssl

import labproc as P
import labup

failures = []


def check(ok, what):
    print("  %s %s" % ("ok  " if ok else "FAIL", what), flush=True)
    if not ok:
        failures.append(what)


class CimomTarget:
    """A cluster's object manager (c1's unless named) as a client reaches it."""

    def __init__(self, lab, cluster=None):
        self.lab = lab
        self.cluster = cluster or lab.clusters[0]
        self.address = self.cluster.address
        env = labup.read_env_file(os.path.join(self.cluster.dir_folder, "zubdir.env"))
        self.users = {"zubadmin": env["ZUBDIR_USER_ADMIN_PASSWORD"], "guest": env["ZUBDIR_USER_GUEST_PASSWORD"]}
        if "ZUBDIR_USER_PEER_PASSWORD" in env:
            self.users["zubpeer"] = env["ZUBDIR_USER_PEER_PASSWORD"]
        self.ca = os.path.join(lab.ca, "ca.crt")
        self.ctx = ssl.create_default_context(cafile=self.ca)
        if not self.pid():
            raise SystemExit("%s's object manager does not run: scripts/lab.sh up first" % self.cluster.name)

    def pid(self):
        return P.running(self.lab, self.cluster.name + ".cimomd")
