"""Shape of a lab: its folders, clusters, nodes and addresses.

Everything lives under one lab folder (ZUB_LAB_DIR, default <source>/lab):

  run/                pid files, the record of what `up` started, lock
  logs/               one log file per process (<cluster>.<piece>.log: directory,
                      veksimd, cimomd; <node>.afsd.log, <node>.zubd.log), each line
                      with its time; <node>.syslog.log: what the node's other
                      programs send to syslog (labsyslog.py)
  ca/                 the lab's certificate authority (made once, kept)
  <cluster>/          directory folder, simulator socket, CIM object manager files,
                      the cluster's machine key
  <cluster>/<node>/   the node's installation root (ZUB_ROOT)
"""

import grp
import hashlib
import json
import os

CLUSTERS = 3
NODES_PER_CLUSTER = 2
CIMOM_PORT = 5989  # the usual CIM-XML over HTTPS port; each cluster has its own address
DIRECTORY_ORG = "ou=kestin,o=tarvex"
DIRECTORY_USERS = ("zubadmin", "guest", "zubpeer")  # users of each cluster's directory (platform/directory)
# The user the group's daemons log in as at their peers' object managers (and
# the monitors at their own): a user of its own, so that an administrator's
# connections and the object manager's per-user caps never touch theirs.
PEER_USER = "zubpeer"
NETNS_DIR = "/run/netns"  # where `ip netns` keeps named network namespaces
MARKER = "ZUB_LAB_ID"  # environment entry that every lab process carries

# Paths inside a node root, as the system names them.
ZUBD_PATH = "/opt/tarvex/zub/sbin/zubd"
MONITOR_DIR = "/opt/tarvex/zub/sbin/monitors"
SETTINGS_FILE = "/etc/opt/tarvex/zub/zubsettings.xml"
PID_FILE = "/var/run/zubd.pid"
PARTITION_KEY = "/etc/opt/tarvex/ptk2/partition.key"
PERL_MODULE_DIR = "/opt/tarvex/zub/lib/perl5"  # where the engine's scripts find Tarvex_ZUB
SCRIPT_LOG = "/var/log/zub-scripts.log"  # where the lab's resource scripts write their lines
CONTROL_DIR = "/admin/Tarvex/Cluster"
CONTROL_FILES = ("ZUB_Config.cmd", "ZUB_Manage.cmd", "ZUB_Readme.txt", "ZUB.xml")
VEK_CONTROL_FILES = ("ClusterConfig.cmd", "ClusterManage.cmd", "ClusterReport.cmd")


class LabError(Exception):
    """A failure the user can act on; printed without a traceback."""


class Node:
    def __init__(self, cluster, number):
        self.cluster = cluster
        self.name = "%sn%d" % (cluster.name, number)
        self.root = os.path.join(cluster.dir, self.name)

    def path(self, system_path):
        return self.root + system_path

    @property
    def log(self):
        return os.path.join(self.cluster.lab.logs, self.name + ".zubd.log")


class Cluster:
    def __init__(self, lab, index):
        self.lab = lab
        self.index = index
        self.name = "c%d" % index
        self.dir = os.path.join(lab.dir, self.name)
        self.dn = "cn=%s,%s" % (self.name, DIRECTORY_ORG)
        self.dir_folder = os.path.join(self.dir, "directory")
        self.vek_socket = os.path.join(self.dir, "vek.sock")
        self.cimom_dir = os.path.join(self.dir, "cimom")
        self.key_file = os.path.join(self.dir, "partition.key")
        self.nodes = [Node(self, n) for n in range(1, NODES_PER_CLUSTER + 1)]

    @property
    def address(self):
        """The object manager's address: on loopback, or in namespace mode
        the cluster's address inside the namespaces (see labnetns)."""
        if self.lab.netns:
            return "10.254.%d.%d" % (self.lab.net, self.index)
        return "127.%d.%d.1" % (self.lab.net, self.index)

    @property
    def netns(self):
        """Path of the cluster's network namespace, or None without them."""
        return os.path.join(NETNS_DIR, self.lab.netns_names()[self.name]) if self.lab.netns else None

    def inside(self, argv):
        """`argv` run in the cluster's network namespace, when it has one."""
        return ["/usr/bin/nsenter", "--net=" + self.netns, "--"] + list(argv) if self.netns else list(argv)

    @property
    def cim_url(self):
        return "https://%s:%d" % (self.address, CIMOM_PORT)

    @property
    def dotted_dn(self):
        return self.dn.replace(",", ".")

    def log(self, piece):
        return os.path.join(self.lab.logs, "%s.%s.log" % (self.name, piece))


def _net(lab_dir, default_dir):
    """Second octet of the lab's addresses: ZUB_LAB_NET, 0 for the default
    folder, else taken from the folder's name (1-254), so that a private lab
    (a test's) does not meet a person's lab on the same addresses."""
    given = os.environ.get("ZUB_LAB_NET")
    if given:
        if not given.isdigit() or not 0 <= int(given) <= 255:
            raise LabError("ZUB_LAB_NET must be a number from 0 to 255, not %r" % given)
        return int(given)
    if lab_dir == default_dir:
        return 0
    return hashlib.sha256(lab_dir.encode()).digest()[0] % 254 + 1


def _recorded(run):
    try:
        with open(os.path.join(run, "up.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Lab:
    def __init__(self, top):
        self.top = top
        default_dir = os.path.join(top, "lab")
        self.dir = os.path.abspath(os.environ.get("ZUB_LAB_DIR") or default_dir)
        if any(c.isspace() for c in self.dir) or self.dir == "/":
            raise LabError("the lab folder %r cannot be used (no blanks, not /)" % self.dir)
        self.build = os.path.abspath(os.environ.get("ZUB_LAB_BUILD_DIR") or os.path.join(top, "build-lab"))
        self.net = _net(self.dir, default_dir)
        self.run = os.path.join(self.dir, "run")
        self.logs = os.path.join(self.dir, "logs")
        self.ca = os.path.join(self.dir, "ca")
        # Namespace mode is chosen at `up --netns`; later commands learn it
        # from the record of that run.
        self.netns = bool(_recorded(self.run).get("netns"))
        self.clusters = [Cluster(self, i) for i in range(1, CLUSTERS + 1)]

    def netns_names(self):
        """{"hub": name, "<cluster>": name, ...}: the lab's network
        namespaces, named by its net and a digest of its folder, so that two
        labs never share one and `down` finds them without a record."""
        tag = "zublab%d-%s" % (self.net, hashlib.sha256(self.dir.encode()).hexdigest()[:6])
        found = {"hub": tag + "-hub"}
        found.update({c.name: "%s-%s" % (tag, c.name) for c in self.clusters})
        return found

    @property
    def nodes(self):
        return [n for c in self.clusters for n in c.nodes]

    @property
    def lib(self):
        return os.path.join(self.build, "lib")

    @property
    def bin(self):
        return os.path.join(self.build, "bin")

    def program(self, name):
        """A program of the build, or None while it is not built."""
        path = os.path.join(self.bin, name)
        return path if os.access(path, os.X_OK) and os.path.isfile(path) else None

    def pid_file(self, name):
        return os.path.join(self.run, name + ".pid")

    def env(self, root=None, **extra):
        """Environment of a lab process: this one's, the marker, the build's
        libraries, and the node root when given."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("ZUB_ROOT", MARKER) and not k.startswith("ZUB_LAB")}
        env[MARKER] = self.dir
        env["LD_LIBRARY_PATH"] = self.lib
        env["CIMXML_CA_FILE"] = os.path.join(self.ca, "ca.crt")
        if root:
            env["ZUB_ROOT"] = root
        env.update(extra)
        return env

    def admin_group(self):
        """The administrators' group of the lab (it owns the daemons' IPC
        objects and control files): a group of its own, not root's, as an
        installation has one; made at `up`, removed at `down`, named by the
        lab's net and folder so that two labs never share one."""
        return "zubadm%d-%s" % (self.net, hashlib.sha256(self.dir.encode()).hexdigest()[:6])

    def admin_group_exists(self):
        try:
            grp.getgrnam(self.admin_group())
            return True
        except KeyError:
            return False
