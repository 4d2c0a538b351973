#!/usr/bin/env bash
# The lab: a group of three clusters with two nodes each on this machine.
#   scripts/lab.sh up | status | logs [NAME] [-n LINES] | down
# Run as root (each node mounts its own administration file system);
# 'scripts/lab.sh help' lists the environment variables.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 -I "$here/lab/zublab.py" "$@"
