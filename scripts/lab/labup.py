"""`up`: brings up the group of clusters.

Order: node roots (machine key, daemon program), per cluster its directory
and its simulator with both nodes joined, per node its administration file
system with the cluster services' control files, per cluster its CIM object
manager, and last the daemons under their supervisors, which then find
everything they wait for already in place.
"""

import base64
import os
import pwd
import shutil
import socket
import subprocess
import time

import labnetns
import labproc as P
import labtext
import labtls
from labconf import (PERL_MODULE_DIR, CIMOM_PORT, CONTROL_DIR, CONTROL_FILES, DIRECTORY_USERS, MONITOR_DIR,
                     NODES_PER_CLUSTER, PARTITION_KEY, PEER_USER, PID_FILE, SCRIPT_LOG, SETTINGS_FILE,
                     VEK_CONTROL_FILES, ZUBD_PATH, LabError)

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
POOL = "POOL1_SERVER"  # the pool resource of the directory's base tree (with VOL1)
PLAIN = "WEB1"         # a plain cluster resource the lab adds
MONITORS = ("nodeshare", "nodetally")
MONITOR_LOOKS_ALIVE = 5  # seconds between a monitor's measurements
MONITOR_IS_ALIVE = 60
# A daemon's longest clean stop: the engine gives each running monitor up to
# is-alive / 5 seconds to end, and the rest of its shutdown some seconds.
DAEMON_STOP_GRACE = 15 + len(MONITORS) * (MONITOR_IS_ALIVE // 5)


say = labtext.say


def zubdir_launch(lab):
    return os.path.join(lab.top, "platform", "directory", "zubdir-launch")


def vekctl(lab, cluster, *args, check=True):
    return P.run([lab.program("vekctl"), "-s", cluster.vek_socket] + list(args),
                 env=lab.env(), check=check)


# --- node roots ----------------------------------------------------------------

def make_dirs(root, path, mode=0o755):
    full = root + path
    os.makedirs(full, exist_ok=True)
    os.chmod(full, mode)
    return full


def write_private(path, data):
    """A file only its owner reads, never readable by others on the way."""
    P.remove(path)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def machine_key(cluster):
    """One 32-byte key per cluster, from the system's CSPRNG, copied to each
    node root (0600 in a 0700 folder): what one node protects, the others open."""
    if not (os.path.isfile(cluster.key_file) and os.path.getsize(cluster.key_file) == 32):
        write_private(cluster.key_file, os.urandom(32))
    with open(cluster.key_file, "rb") as f:
        key = f.read()
    for node in cluster.nodes:
        make_dirs(node.root, os.path.dirname(PARTITION_KEY), 0o700)
        write_private(node.path(PARTITION_KEY), key)


def install_daemon(lab, node, taken):
    """Copies the daemon program into the root. A copy, not a link: the IPC
    key comes from the file's inode, so each node needs a file of its own,
    and one whose key no other node and no existing IPC object has."""
    zubd = lab.program("zubd")
    dst = node.path(ZUBD_PATH)
    if not zubd:
        P.remove(dst)
        return None
    for _ in range(32):
        tmp = dst + ".new"
        shutil.copyfile(zubd, tmp)
        os.chmod(tmp, 0o755)
        os.replace(tmp, dst)
        key = P.ipc_key(dst)
        if key not in taken and not P.key_in_use(key) and P.reserve_key(lab, key):
            taken.add(key)
            return key
        # keep the file that collided so that the next copy gets another inode
        os.rename(dst, dst + ".collided.%d" % time.monotonic_ns())
    raise LabError("no free IPC key for %s after 32 copies" % dst)


def prepare_root(lab, node, taken):
    for path, mode in (("/admin", 0o755), ("/var/run", 0o755), ("/var/log", 0o755), ("/tmp", 0o1777),
                       (os.path.dirname(SETTINGS_FILE), 0o755), (MONITOR_DIR, 0o755)):
        make_dirs(node.root, path, mode)
    # A pid file a killed daemon left would name a pid that may be recycled;
    # a settings file of an earlier run would pass for this run's, and so
    # would its control files, which also name that run's libraries (another
    # build's, maybe: writing them again through the mount would load those).
    # Nothing is mounted yet, so these are the plain files of the store.
    P.remove(node.path(PID_FILE))
    P.remove(node.path(SETTINGS_FILE))
    for name in CONTROL_FILES + VEK_CONTROL_FILES:
        P.remove(node.path(CONTROL_DIR + "/" + name))
    for old in os.listdir(os.path.dirname(node.path(ZUBD_PATH))):
        if ".collided." in old:
            P.remove(os.path.join(os.path.dirname(node.path(ZUBD_PATH)), old))
    # The scripts' Perl module, as the build lays it out.
    make_dirs(node.root, os.path.dirname(PERL_MODULE_DIR), 0o755)
    P.remove(node.path(PERL_MODULE_DIR))
    os.symlink(os.path.join(lab.lib, "perl5"), node.path(PERL_MODULE_DIR))
    for name in MONITORS:
        link = node.path(MONITOR_DIR + "/" + name)
        P.remove(link)
        if lab.program(name):
            os.symlink(lab.program(name), link)
    return install_daemon(lab, node, taken)


# --- directory -----------------------------------------------------------------

def read_env_file(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, eq, value = line.rstrip("\n").partition("=")
            if eq and value.startswith("'") and value.endswith("'"):
                env[key] = value[1:-1].replace("'\\''", "'")
    return env


def ldif_value(attr, value):
    # LDIF cannot carry a value that begins with '<' as it is.
    return "%s:: %s" % (attr, base64.b64encode(value.encode()).decode())


# Automatic failover is on in every cluster, with one rule: a cluster whose
# connection has been down for a minute or more (rules count whole
# minutes) is unhealthy.
FAILOVER_RULE = ('<rule><cluster></cluster><constructs><construct type="connection" operator="gteq">'
                 '<monitor></monitor><value>1</value></construct></constructs></rule>')


def cluster_ldif(lab, cluster):
    """The cluster object enabled for the group: a revision, every cluster
    of the lab as a peer (its own entry included, as the engine keeps it),
    the settings the lab needs, and automatic failover with its rule."""
    peers = ["<peer><cluster>%s</cluster><address>%s</address></peer>" % (c.name, c.cim_url)
             for c in lab.clusters]
    # Peers' certificates are verified against the lab's authority.
    settings = ("<zubSettings><adminGroupName>%s</adminGroupName><cimCaFile>%s</cimCaFile></zubSettings>"
                % (lab.admin_group(), os.path.join(lab.ca, "ca.crt")))
    # The health monitors the cluster's master node runs while failover is on.
    monitors = [("<monitor enabled=\"true\" platform=\"linux\"><name>%s</name><parameter></parameter>"
                 "<clusters><cluster>%s</cluster></clusters><indicationMax>100</indicationMax>"
                 "<looksAlive>%d</looksAlive><isAlive>%d</isAlive></monitor>"
                 % (m, cluster.name, MONITOR_LOOKS_ALIVE, MONITOR_IS_ALIVE))
                for m in MONITORS]
    lines = ["dn: " + cluster.dn, "changetype: modify",
             "add: objectClass", "objectClass: vEKZUBCluster", "-",
             "replace: vEKZUBRevision", "vEKZUBRevision: 1", "-",
             "replace: vEKZUBPeers"] + [ldif_value("vEKZUBPeers", p) for p in peers] + ["-",
             "replace: vEKZUBSettings", ldif_value("vEKZUBSettings", settings), "-",
             "replace: vEKZUBAFFState", "vEKZUBAFFState: 1", "-",
             "replace: vEKZUBAFFRules", ldif_value("vEKZUBAFFRules", FAILOVER_RULE), "-",
             "replace: vEKZUBAFFMonitors"] + [ldif_value("vEKZUBAFFMonitors", m) for m in monitors] + ["-"]
    return "\n".join(lines) + "\n"


def script_xml(name, order, key):
    """A resource script document (its text XML-escaped) that appends one
    line to SCRIPT_LOG under the node's root, so that a person sees it run."""
    text = "\n".join([
        "my $root = $ENV{ZUB_ROOT} // '';",
        "open(my $log, '>>', \"$root" + SCRIPT_LOG + "\") or die \"cannot open the script log: $!\";",
        "print $log scalar(localtime) . \" " + name + ": %operation% %resource% (was %previousState%)\\n\";",
        "close($log);",
    ])
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return ("<pexa><name>%s</name><key>%08x:%08x:%08x:%08x</key><order>%d</order><flags>0</flags>"
            "<script>%s</script></pexa>" % (name, key, key + 1, key + 2, key + 3, order, text))


def resources_ldif(lab, cluster):
    """The lab's resources, enabled for the group: the base tree's pool
    resource, given a second volume, primary on the first cluster; and a
    plain resource, secondary everywhere. Each has a load and an unload
    script, and every cluster of the lab as a preferred peer, in order."""
    org = cluster.dn.split(",", 1)[1]
    server = "cn=%s_POOL1_SERVER,%s" % (cluster.name, org)
    pool = "cn=%s_POOL1_POOL,%s" % (cluster.name, org)
    volume2 = "cn=%s_VOL2,%s" % (cluster.name, org)
    primary = cluster.index == 1
    peers = [ldif_value("vEKZUBPeers", "<peer><cluster>%s</cluster><preference>%d</preference></peer>" % (c.name, i))
             for i, c in enumerate(lab.clusters)]
    entries = [
        ["dn: " + volume2, "changetype: add", "objectClass: Volume", "cn: %s_VOL2" % cluster.name,
         "hostServer: " + server, "hostResourceName: VOL2", "qorfsPool: " + pool],
        ["dn: cn=%s,%s" % (POOL, cluster.dn), "changetype: modify",
         "add: vEKVolumes", "vEKVolumes: " + volume2, "-",
         "add: objectClass", "objectClass: vEKZUBResource", "-",
         "replace: vEKZUBRevision", "vEKZUBRevision: 1", "-",
         "replace: vEKZUBState", "vEKZUBState: %d" % (0 if primary else 1), "-",
         "replace: vEKZUBLoadSettings", ldif_value("vEKZUBLoadSettings", script_xml("pool-load", 1, 0x100)), "-",
         "replace: vEKZUBUnloadSettings", ldif_value("vEKZUBUnloadSettings", script_xml("pool-unload", 1, 0x200)),
         "-", "replace: vEKZUBPeers"] + peers + ["-"],
        ["dn: cn=%s,%s" % (PLAIN, cluster.dn), "changetype: add",
         "objectClass: vEKClusterResource", "objectClass: vEKZUBResource", "cn: " + PLAIN,
         "vEKRevision: 1", "vEKZUBRevision: 1", "vEKZUBState: 1",
         ldif_value("vEKZUBLoadSettings", script_xml("web-load", 1, 0x300)),
         ldif_value("vEKZUBUnloadSettings", script_xml("web-unload", 1, 0x400))] + peers,
    ]
    return "".join("\n".join(e) + "\n\n" for e in entries)


def start_directory(lab, cluster):
    roots = []
    for node in cluster.nodes:
        roots += ["--root", node.root]
    # In namespace mode the directory serves on the namespace's own loopback,
    # where the cluster's daemons and object manager reach it.
    # The gateway is the build's compiled one (zubdsmlgw beside lab.lib),
    # or the program ZUB_LAB_GATEWAY names (the old one, to compare);
    # ZUB_LAB_GATEWAY_CAPTURE=DIR keeps every request and response in DIR.
    for var, opt in (("ZUB_LAB_GATEWAY", "--gateway"), ("ZUB_LAB_GATEWAY_CAPTURE", "--capture")):
        if os.environ.get(var):
            roots += [opt, os.path.abspath(os.environ[var])]
    P.run(cluster.inside([zubdir_launch(lab), "start", "--dir", cluster.dir_folder, "--cluster", cluster.name,
                          "--lib-dir", lab.lib, "--log", cluster.log("directory")] + roots), env=lab.env())
    env = read_env_file(os.path.join(cluster.dir_folder, "zubdir.env"))
    P.remember_pid(lab, int(env.get("ZUBDIR_PID", "0")))
    ldif = os.path.join(cluster.dir_folder, "lab.ldif")
    with open(ldif, "w") as f:
        f.write(cluster_ldif(lab, cluster) + "\n" + resources_ldif(lab, cluster))
    P.run(cluster.inside(["ldapmodify", "-x", "-H", env["ZUBDIR_URI"], "-D", env["ZUBDIR_ADMIN_DN"],
                          "-y", os.path.join(cluster.dir_folder, "admin.pw"), "-f", ldif]))
    return env


def store_credentials(lab, cluster, directories):
    """The cluster's credentials for every cluster of its peer list (its own
    entry too, which its engine and monitors use as well): the daemons' own
    directory user of that cluster's object manager (PEER_USER, never the
    administrators' zubadmin), stored in the cluster object protected with
    the cluster's machine key, as the engine stores them. False while the
    tool is not built."""
    tool = lab.program("lab_setcredentials")
    if not tool:
        return False
    for peer in lab.clusters:
        secret = "%s\n%s\n" % (PEER_USER, directories[peer.name]["ZUBDIR_USER_PEER_PASSWORD"])
        r = subprocess.run(cluster.inside([tool, cluster.dn, cluster.name, peer.name]), input=secret.encode(),
                           env=lab.env(cluster.nodes[0].root), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        if r.returncode != 0:
            raise LabError("storing the credentials of %s for %s failed (status %d):\n%s"
                           % (cluster.name, peer.name, r.returncode, r.stdout.decode(errors="replace").rstrip()))
    return True


# --- cluster services ------------------------------------------------------------

def start_simulator(lab, cluster):
    P.remove(cluster.vek_socket)
    P.spawn(lab, cluster.name + ".veksimd",
            [lab.program("veksimd"), "--socket", cluster.vek_socket, "--name", cluster.name,
             "--dn", cluster.dotted_dn, "--ip", cluster.address],
            lab.env(), cluster.log("veksimd"))
    if not P.wait_until(lambda: vekctl(lab, cluster, "show", check=False)[0] == 0, 10, 0.05):
        raise LabError("the simulator of %s did not answer; see %s" % (cluster.name, cluster.log("veksimd")))
    for node in cluster.nodes:
        vekctl(lab, cluster, "add-node", node.name, node.root)
    for node in cluster.nodes:
        vekctl(lab, cluster, "join", node.name)
    # The pool's virtual server in the cluster services' dotted form.
    server = ".CN=%s_%s.%s" % (cluster.name, POOL, cluster.dotted_dn.split(".", 1)[1])
    vekctl(lab, cluster, "add-resource", POOL, "type=pool", "pool=POOL1", "server=" + server,
           "state=" + ("running" if cluster.index == 1 else "offline"))
    vekctl(lab, cluster, "add-resource", PLAIN, "state=offline")


def mount_admin(lab, node):
    point = node.path("/admin")
    if P.is_mounted(point):
        P.unmount(point)  # left by a crash
    P.spawn(lab, node.name + ".afsd", [lab.program("afsd"), "-f"], lab.env(node.root),
            os.path.join(lab.logs, node.name + ".afsd.log"), cwd=node.root, stamp=True)
    if not P.wait_until(lambda: P.is_mounted(point), 10, 0.02):
        raise LabError("the administration file system of %s did not mount; see %s"
                       % (node.name, os.path.join(lab.logs, node.name + ".afsd.log")))
    P.run([lab.program("vekctl"), "install-admin"], env=lab.env(node.root))
    # Only root enters the cluster services' folder, as on an installed
    # node: afsd then honours the definitions of the control files there,
    # which belong to the administrators' group (0660).
    os.chmod(node.path(CONTROL_DIR), 0o700)


def admin_group(lab):
    """The lab's administrators' group (see Lab.admin_group)."""
    if not lab.admin_group_exists():
        P.run(["groupadd", "--system", lab.admin_group()])


# --- CIM object manager -----------------------------------------------------------

def address_free(address, port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((address, port))
            return True
        except OSError:
            return False


def provider_files(lab):
    """The CIM provider's registration and class files of the build, or None
    while the provider is not built."""
    share = os.path.join(lab.build, "share", "cimom")
    files = (os.path.join(share, "TarvexFarwatchCluster.reg"), os.path.join(share, "TarvexFarwatchCluster.mof"))
    built = os.path.exists(os.path.join(lab.lib, "libTarvexFarwatchClusterProvider.so"))
    return files if built and all(os.path.exists(f) for f in files) else None


def local_accounts():
    """The object manager names its caller by the directory user's name, and
    the provider maps that name as a local user to the user's directory
    name: the directory's users need local accounts (system accounts without
    a home or a login shell). Existing accounts stay as they are."""
    for name in DIRECTORY_USERS:
        try:
            pwd.getpwnam(name)
        except KeyError:
            P.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                   "--comment", "zub lab directory user", name])


def cimom_conf(lab, cluster, node, directory, crt, key, provider):
    """The object manager's settings as it runs on `node`: the node's /admin."""
    conf = os.path.join(cluster.cimom_dir, "cimomd.%s.conf" % node.name)
    P.write_file(conf, "\n".join([
        "# Written by scripts/lab.sh for cluster %s, node %s." % (cluster.name, node.name),
        "address = " + cluster.address,
        "https_port = %d" % CIMOM_PORT,
        "certificate = " + crt,
        "private_key = " + key,
        "port_file = " + os.path.join(cluster.cimom_dir, "ports"),
        "admin_root = " + node.path("/admin"),
        # Remembered logins: one folder for both nodes, as the cluster's key.
        "login_memory = " + os.path.join(cluster.cimom_dir, "logins"),
        "auth = ldap",
        "ldap_uri = " + directory["ZUBDIR_URI"],
        "ldap_user_dn = cn=%s,ou=users," + directory["ZUBDIR_SUFFIX"],
        # Admin sessions (files under /admin): the lab's administrator, and the
        # daemons' user, which the peers' remote files log in as; guest is
        # neither.
        "admin_users = zubadmin, " + PEER_USER,
    ] + (["registration = " + provider[0], "class_file = " + provider[1]] if provider else [])) + "\n", 0o600)
    return conf


def start_cimom(lab, cluster, directory):
    """The cluster's object manager on the cluster's address, kept on the
    master node by cimaddr.py: it serves the master's /admin and, through
    the CIM provider, the classes of the master's daemon."""
    # (A namespace of the lab's own holds nothing else to collide with.)
    if not cluster.netns and not address_free(cluster.address, CIMOM_PORT):
        raise LabError("%s:%d is in use (another lab on the same addresses? set ZUB_LAB_NET)"
                       % (cluster.address, CIMOM_PORT))
    crt, key = labtls.issue_server(lab, cluster.cimom_dir, cluster.address)
    ports = os.path.join(cluster.cimom_dir, "ports")
    P.remove(ports)
    P.remove(os.path.join(lab.run, cluster.name + ".cimomd.json"))
    provider = provider_files(lab)
    if provider:
        local_accounts()
    argv = [PYTHON, "-I", os.path.join(HERE, "cimaddr.py"),
            "--socket", cluster.vek_socket, "--pid-file", lab.pid_file(cluster.name + ".cimomd"),
            "--state-file", os.path.join(lab.run, cluster.name + ".cimomd.json"), "--port-file", ports,
            "--pids-file", os.path.join(lab.run, "pids")]
    for node in cluster.nodes:
        argv += ["--node", "%s=%s=%s" % (node.name, node.root,
                                         cimom_conf(lab, cluster, node, directory, crt, key, provider))]
    p = P.spawn(lab, cluster.name + ".cimaddr", cluster.inside(argv + ["--", lab.program("cimomd")]),
                lab.env(), cluster.log("cimomd"), cwd=cluster.cimom_dir)
    if not P.wait_until(lambda: os.path.exists(ports) or p.poll() is not None, 15):
        raise LabError("the CIM object manager of %s did not start listening" % cluster.name)
    if not os.path.exists(ports):
        raise LabError("the CIM object manager of %s ended at start; see %s"
                       % (cluster.name, cluster.log("cimomd")))


# --- daemons --------------------------------------------------------------------------

def start_syslog(lab):
    """The receiver on each node root's /dev/log (labsyslog.py)."""
    P.spawn(lab, "syslog", [PYTHON, "-I", os.path.join(HERE, "labsyslog.py"), lab.logs] +
            ["%s=%s" % (n.name, n.root) for n in lab.nodes], lab.env(), os.path.join(lab.logs, "syslog.log"))
    if not P.wait_until(lambda: all(os.path.exists(n.path("/dev/log")) for n in lab.nodes), 10, 0.05):
        raise LabError("the syslog receiver did not start; see %s" % os.path.join(lab.logs, "syslog.log"))
    say("syslog receiver at each node's dev/log, lines in logs/<node>.syslog.log")


def start_daemon(lab, node):
    name = node.name + ".zubd"
    P.remove(os.path.join(lab.run, name + ".json"))
    # The supervisor in the cluster's namespace: each start of the daemon,
    # and all it starts, is there too.
    P.spawn(lab, node.name + ".supervisor",
            node.cluster.inside([PYTHON, "-I", os.path.join(HERE, "supervise.py"), "--name", "zubd",
                                 "--pid-file", lab.pid_file(name), "--state-file", os.path.join(lab.run, name + ".json"),
                                 "--log", node.log, "--pids-file", os.path.join(lab.run, "pids"),
                                 "--stop-grace", str(DAEMON_STOP_GRACE), "--",
                                 node.path(ZUBD_PATH), "-d"]),
            lab.env(node.root), node.log, cwd=node.root)


def engine_defines(lab, name):
    """Whether the engine library of the build carries `name` (demangled):
    the engine is built piece by piece."""
    rc, out = P.run(["nm", "-DC", "--defined-only", os.path.join(lab.lib, "libzubeng.so")], check=False)
    return rc == 0 and (" " + name) in out


# --- the whole ------------------------------------------------------------------------

def up(lab):
    for tool in ("veksimd", "vekctl", "afsd"):
        if not lab.program(tool):
            raise LabError("%s is missing from %s/bin; build first" % (tool, lab.build))
    began = time.monotonic()
    record = {"started": time.time(), "build": lab.build, "net": lab.net, "state": "starting",
              "netns": lab.netns_names() if lab.netns else None,
              "cimomd": bool(lab.program("cimomd")), "zubd": bool(lab.program("zubd")),
              "admin_group": lab.admin_group(),
              "clusters": [{"name": c.name, "address": c.address,
                            "nodes": [n.name for n in c.nodes]} for c in lab.clusters]}
    P.save_record(lab, record)
    say("bringing up %d clusters x %d nodes in %s (addresses %s)"
        % (len(lab.clusters), NODES_PER_CLUSTER, lab.dir,
           "10.254.%d.N in network namespaces" % lab.net if lab.netns else "127.%d.N.1" % lab.net))
    # Namespaces a killed run of this lab left behind; made afresh in namespace mode.
    if lab.netns:
        ns = labnetns.create(lab)
        say("network namespaces %s, linked by a bridge in %s" % (
            ", ".join(ns[c.name] for c in lab.clusters), ns["hub"]))
    elif labnetns.remove(lab):
        raise LabError("cannot remove the network namespaces of an earlier run: %s" % ", ".join(labnetns.present(lab)))

    admin_group(lab)
    labtls.ensure_ca(lab)
    taken = set()
    for cluster in lab.clusters:
        os.makedirs(cluster.dir, exist_ok=True)
        for node in cluster.nodes:
            os.makedirs(node.root, exist_ok=True)
            prepare_root(lab, node, taken)
        machine_key(cluster)

    start_syslog(lab)
    directories = {}
    for cluster in lab.clusters:
        directories[cluster.name] = start_directory(lab, cluster)
        say("%s: directory at %s" % (cluster.name, directories[cluster.name]["ZUBDIR_URI"]))
    for cluster in lab.clusters:
        if store_credentials(lab, cluster, directories):
            say("%s: credentials stored for %s" % (cluster.name, ", ".join(c.name for c in lab.clusters)))
    for cluster in lab.clusters:
        start_simulator(lab, cluster)
        say("%s: cluster services with %s joined" % (cluster.name, ", ".join(n.name for n in cluster.nodes)))
    for node in lab.nodes:
        mount_admin(lab, node)
    say("administration file systems mounted at each node's /admin")
    for cluster in lab.clusters:
        if record["cimomd"]:
            start_cimom(lab, cluster, directories[cluster.name])
            say("%s: CIM object manager at %s%s" % (cluster.name, cluster.cim_url,
                                                    " with the CIM provider" if provider_files(lab) else ""))
        else:
            say("%s: CIM object manager not built yet" % cluster.name)
    if record["zubd"]:
        for node in lab.nodes:
            start_daemon(lab, node)
        say("daemons started under their supervisors")
        if engine_defines(lab, "CZubSettings::DumpToFile"):
            # Joining and reading the settings take the daemons a few seconds;
            # the status below is more telling after that.
            if not P.wait_until(lambda: all(os.path.exists(n.path(SETTINGS_FILE)) for n in lab.nodes), 15, 0.2):
                say("not every daemon wrote its settings file within 15 s; see 'scripts/lab.sh logs'")
        else:
            time.sleep(1.5)  # a daemon that cannot start at all ends within moments
    else:
        say("zubd not built yet: no daemons started")
    record["state"] = "up"
    P.save_record(lab, record)
    say("up in %.1f s" % (time.monotonic() - began))
    return record

