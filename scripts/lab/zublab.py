r"""A group of three clusters with two nodes each on this machine.

  scripts/lab.sh up [--netns]
                          build if needed, start everything, show the status;
                          with --netns each cluster's directory, object manager
                          and daemons run in a network namespace of their own,
                          linked through a bridge (addresses 10.254.NET.N, only
                          inside the namespaces), for the partition scenario
  scripts/lab.sh status [--wide]
                          per cluster and node: membership, master, daemon,
                          engine; per resource the clusters that run it; lines
                          fit 80 columns, with --wide each stays one line.
                          Exit status 0: all is well; 1: a piece up started is
                          gone (or left over from a lab that is down); 2: a
                          resource runs in two clusters at once; 3: the lab is
                          down
  scripts/lab.sh logs [NAME] [-n LINES] [--tables]
                          the end of every log file, or all of those whose
                          name begins with NAME (c1, c1n2, c2.veksimd, ...);
                          the run before the last up is in logs/previous/;
                          the daemons' health-table dumps only with --tables;
                          <node>.syslog.log holds what a node's programs
                          (zubutil, the Perl module, ...) send to syslog
  scripts/lab.sh online CLUSTER RESOURCE [NODE]
  scripts/lab.sh offline CLUSTER RESOURCE
                          the resource brought online (on NODE) or taken offline
                          by the cluster's daemon, asked over its IPC as the CIM
                          provider asks; waits until it is done and shows where
                          the resource is (each cluster has POOL1_SERVER, a pool
                          with two volumes, and WEB1; their scripts write a line
                          to var/log/zub-scripts.log under the node's root); a
                          node of another cluster or a resource the cluster's
                          services do not name so (letter case included) is
                          refused before anything is asked
  scripts/lab.sh migrate RESOURCE FROM TO
                          the resource migrated from cluster FROM to cluster
                          TO by the engine's migration, run as a node of FROM
                          that is not its master (so every step goes through
                          the clusters' object managers): offline at FROM,
                          online at TO, clean-up at FROM, each step in words
                          as it ends; shows where it runs in both
  scripts/lab.sh scenario list | NAME
                          a scripted scenario against the running lab:
                          {scenarios}
                          (partition on a lab up with --netns); a timeline of
                          what happened when, per cluster, then its checks and
                          figures (FAIL while a resource runs in two clusters
                          at the end); the timeline and a picture of it (.svg,
                          .png) stay in the lab folder's scenarios/
  scripts/lab.sh down     stop everything, unmount, remove IPC objects and
                          network namespaces

Environment:
  ZUB_LAB_DIR        lab folder (default: lab/ in the source tree)
  ZUB_LAB_BUILD_DIR  build folder (default: build-lab/, a Release build)
  ZUB_LAB_NO_BUILD   set to 1: use the build folder as it is (without it, up
                     builds when a source is newer than the last build)
  ZUB_LAB_NET        second octet of the clusters' addresses 127.NET.N.1
                     (default 0 for the default folder, else taken from
                     the folder's name)
  ZUB_LAB_GATEWAY    the directory gateway program to install instead of
                     the build's (platform/directory/pygateway/dsmlv2.py:
                     the old one)
  ZUB_LAB_GATEWAY_CAPTURE  folder: keep a copy of every directory request and
                     response of the lab there (for the gateway comparison)
  ZUB_JOBS           parallel build jobs

Control files (as root): each node's /admin (lab/c1/c1n1/admin, ...) holds
the cluster services' command files in Tarvex/Cluster. Write a <vekRequest>
into one and read the reply back from it:

  f=lab/c1/c1n1/admin/Tarvex/Cluster/ClusterManage.cmd
  r='<clusterManage><listClusterNodes/></clusterManage>'
  echo "<vekRequest>$r</vekRequest>" > $f
  cat $f

  <vekReply>
  <clusterManage>
  <listClusterNodes>
  <epoch>2</epoch>
  <masterNode>c1n1</masterNode>
  <nodeInfo>
  <name>c1n1</name>
  <number>0</number>
  <state>member</state>
  </nodeInfo>
  <nodeInfo>
  <name>c1n2</name>
  <number>1</number>
  <state>member</state>
  </nodeInfo>
  </listClusterNodes>
  <result value="0"><description>success</description></result>
  </clusterManage>
  </vekReply>

  The other requests: <clusterManage><listClusterResources/>, in
  ClusterConfig.cmd <clusterConfig><listClusterResources/>, in
  ClusterReport.cmd <clusterReport><getClusterReport/> (each inside
  <vekRequest>). The daemon's own files (ZUB_Config.cmd, ...) join them once
  the engine registers them.

CIM object manager: at the cluster's address, port 5989, run for the
  cluster's master node (it moves with the master; `status` shows it:
  https://127.0.1.1:5989 for c1 of the default lab; CA lab/ca/ca.crt), with
  Basic authentication against the cluster's directory: user zubadmin,
  password ZUBDIR_USER_ADMIN_PASSWORD in lab/c1/directory/zubdir.env (root
  only; a new one at each up; the user guest has ZUBDIR_USER_GUEST_PASSWORD).
"""

import fcntl
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import labproc as P  # noqa: E402
import labtext  # noqa: E402
from labconf import Lab, LabError  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def lock(lab):
    os.makedirs(lab.run, exist_ok=True)
    fd = os.open(os.path.join(lab.run, "lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("lab: waiting for another lab.sh command on %s ..." % lab.dir, flush=True)
        fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def keep_previous_logs(lab):
    """Each up starts fresh log files; the last run's move to logs/previous/."""
    previous = os.path.join(lab.logs, "previous")
    os.makedirs(previous, exist_ok=True)
    for name in os.listdir(previous):
        os.unlink(os.path.join(previous, name))
    for name in os.listdir(lab.logs):
        if name.endswith(".log"):
            os.replace(os.path.join(lab.logs, name), os.path.join(previous, name))


def cmd_up(lab, args):
    import labbuild
    import labdown
    import labstatus
    import labup
    lock(lab)
    record = P.load_record(lab)
    if record or P.lab_processes(lab) or P.mounts_under(lab.dir):
        if not record:
            raise LabError("%s holds processes or mounts of an earlier run; run 'scripts/lab.sh down' first"
                           % lab.dir)
        gone = labstatus.missing(lab, record)
        if not gone and record.get("state") == "up":
            print("lab: %s is already up; nothing started" % lab.dir)
            labstatus.status(lab)
            return 0
        raise LabError("%s is partly up (not running: %s); run 'scripts/lab.sh down' first"
                       % (lab.dir, ", ".join(gone) or "start-up did not finish"))
    lab.netns = "--netns" in args
    keep_previous_logs(lab)
    if os.environ.get("ZUB_LAB_NO_BUILD") != "1":
        labbuild.build(lab)
    try:
        labup.up(lab)
    except BaseException as e:
        print("lab: up failed: %s" % (e if isinstance(e, LabError) else repr(e)), file=sys.stderr, flush=True)
        print("lab: stopping what was started (logs stay in %s)" % lab.logs, flush=True)
        labdown.down(lab)
        if isinstance(e, LabError):
            return 1
        raise
    print()
    labstatus.status(lab)
    return 0


def cmd_down(lab):
    import labdown
    lock(lab)
    return 0 if labdown.down(lab) else 1


def cmd_status(lab, args):
    import labstatus
    if args not in ([], ["--wide"]):
        raise LabError("usage: scripts/lab.sh status [--wide]")
    return labstatus.status(lab, wide=bool(args))


# A master node's log is mostly the health tables it dumps (the table's
# frame and rows, the buckets' listing): left out unless asked for.
TABLE_DUMP = re.compile(r"AffCommon\((1405|1415|1424|1429|1462|1468|1474|1277|1282|1288|1291|1298|1303|1306)\.r862\)")


def cmd_logs(lab, args):
    name, lines, tables = "", 10, False
    i = 0
    while i < len(args):
        if args[i] == "--tables":
            tables = True
            i += 1
        elif args[i] == "-n" and i + 1 < len(args) and args[i + 1].isdigit():
            lines = int(args[i + 1])
            i += 2
        elif not name and not args[i].startswith("-"):
            name = args[i]
            i += 1
        else:
            raise LabError("usage: scripts/lab.sh logs [NAME] [-n LINES] [--tables]")
    files = sorted(f for f in os.listdir(lab.logs) if f.endswith(".log")) if os.path.isdir(lab.logs) else []
    chosen = [f for f in files if f.startswith(name)] if name else files
    if not chosen:
        print("lab: no log files%s in %s" % (" named %s*" % name if name else "", lab.logs))
        return 1
    whole = bool(name) and "-n" not in args
    for f in chosen:
        path = os.path.join(lab.logs, f)
        with open(path, errors="replace") as fh:
            text = fh.read().splitlines()
        left_out = 0
        if not tables:
            kept = [l for l in text if not TABLE_DUMP.search(l)]
            left_out, text = len(text) - len(kept), kept
        print("==> %s <==" % path)
        for line in (text if whole else text[-lines:]):
            print(line)
        if left_out:
            print("(%d lines of health-table dumps left out; --tables shows them)" % left_out)
    return 0


class _Quiet:
    """Standard output or error that a closed reader cannot break: `up`
    piped into head must still finish (or clean up), not stop half-way."""

    def __init__(self, stream):
        self._stream = stream

    def write(self, text):
        try:
            self._stream.write(text)
        except (OSError, ValueError):
            pass
        return len(text)

    def flush(self):
        try:
            self._stream.flush()
        except (OSError, ValueError):
            pass

    def __getattr__(self, name):
        return getattr(self._stream, name)


def main(argv):
    # Every line fits 80 columns, but for what is asked wide: the log
    # files as they are, `status --wide`.
    wide = bool(argv) and (argv[0] == "logs" or argv[:2] == ["status", "--wide"])
    if wide:
        sys.stdout, sys.stderr = _Quiet(sys.stdout), _Quiet(sys.stderr)
    else:
        sys.stdout, sys.stderr = _Quiet(labtext.Fitted(sys.stdout)), _Quiet(labtext.Fitted(sys.stderr))
    try:
        return _main(argv)
    finally:
        for stream in (sys.stdout, sys.stderr):
            if hasattr(stream, "close_line"):
                stream.close_line()
            stream.flush()


def help_text():
    """The usage above, the scenarios' names from their table."""
    import labscenario
    names = ", ".join(labscenario.SCENARIOS)
    return __doc__.lstrip().replace("{scenarios}", labtext.fit(names, indent=0, width=80 - 26).replace("\n", "\n" + " " * 26))


def _main(argv):
    if not argv or argv[0] in ("help", "-h", "--help"):
        sys.stdout.write(help_text())
        return 0 if argv else 2
    command, args = argv[0], argv[1:]
    try:
        lab = Lab(TOP)
        if command == "logs":
            return cmd_logs(lab, args)
        if command == "scenario":
            import labscenario
            return labscenario.run(lab, args)
        if command in ("online", "offline"):
            import labresource
            return labresource.control(lab, command, args)
        if command == "migrate":
            import labresource
            return labresource.migrate(lab, args)
        if command == "up":
            if args not in ([], ["--netns"]):
                raise LabError("usage: scripts/lab.sh up [--netns]")
            return cmd_up(lab, args)
        if command == "status":
            return cmd_status(lab, args)
        if args:
            raise LabError("%s takes no arguments" % command)
        if command == "down":
            return cmd_down(lab)
        raise LabError("unknown command %r (up, status, logs, online, offline, migrate, scenario, down)" % command)
    except LabError as e:
        print("lab: %s" % e, file=sys.stderr, flush=True)
        return 1
    except KeyboardInterrupt:
        print("lab: interrupted; 'scripts/lab.sh down' stops what was started", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
