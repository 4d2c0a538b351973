"""What the lab's checks against a cluster's object manager share
(bench/lab/flood_probe.py, cimom_flood_check.py, the node-down-flood
scenario): the directory's users with their passwords, a TLS context that
trusts the lab's authority, the object manager's pid, one request as a new
client makes it, and the checks' ok/FAIL lines."""

import base64
import http.client
import os
import ssl
import time

import labproc as P
import labup
from labconf import CIMOM_PORT

failures = []

ENUMERATE = ('<?xml version="1.0" encoding="utf-8"?><CIM CIMVERSION="2.0" DTDVERSION="2.0">'
             '<MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLEREQ><IMETHODCALL NAME="EnumerateInstances">'
             '<LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="cimv2"/></LOCALNAMESPACEPATH>'
             '<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tarvex_FarwatchCluster"/></IPARAMVALUE>'
             '</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>')


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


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

    def request(self, user, timeout=10):
        """One request of `user` (its right password) on a new connection,
        as a new client makes it: (ok, seconds, what came back)."""
        began = time.monotonic()
        c = http.client.HTTPSConnection(self.address, CIMOM_PORT, context=self.ctx, timeout=timeout)
        try:
            c.request("POST", "/cimom", ENUMERATE, {
                "Content-Type": 'application/xml; charset="utf-8"', "CIMOperation": "MethodCall",
                "CIMMethod": "EnumerateInstances", "CIMObject": "root%2Fcimv2",
                "Authorization": basic(user, self.users[user])})
            r = c.getresponse()
            data = r.read()
        except (OSError, ssl.SSLError, http.client.HTTPException) as e:
            return False, time.monotonic() - began, "%s: %s" % (type(e).__name__, e)
        finally:
            c.close()
        return r.status == 200 and b"zubClusterName" in data, time.monotonic() - began, "HTTP %d" % r.status
