"""The lab's certificate authority and the object managers' certificates.

The authority is made once per lab folder and kept, so that a person can
trust ca/ca.crt once; each `up` issues a fresh certificate for each cluster's
address (the address may change with ZUB_LAB_NET). The daemons and other lab
processes find the authority through CIMXML_CA_FILE.
"""

import os

from labproc import run

EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]


def ensure_ca(lab):
    os.makedirs(lab.ca, mode=0o700, exist_ok=True)
    key, crt = os.path.join(lab.ca, "ca.key"), os.path.join(lab.ca, "ca.crt")
    if os.path.exists(key) and os.path.exists(crt):
        return crt
    old = os.umask(0o077)
    try:
        run(["openssl", "req", "-x509"] + EC + [
            "-keyout", key, "-out", crt, "-days", "3650", "-subj", "/O=zub lab/CN=zub lab CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    finally:
        os.umask(old)
    os.chmod(crt, 0o644)
    return crt


def issue_server(lab, folder, address):
    """Key and certificate for a server at `address` (an IPv4 literal),
    signed by the lab's authority. Returns (certificate, key)."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.crt"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:%s\n" % address)
    old = os.umask(0o077)
    try:
        run(["openssl", "req", "-new"] + EC + ["-keyout", key, "-out", csr, "-subj",
                                              "/O=zub lab/CN=" + address])
        run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(lab.ca, "ca.crt"),
             "-CAkey", os.path.join(lab.ca, "ca.key"), "-CAcreateserial", "-days", "825",
             "-extfile", ext, "-out", crt])
    finally:
        os.umask(old)
    return crt, key
