"""Copies the lines of its standard input to a log file, each with the time
it arrived in front, for programs whose own lines carry none (a daemon that
logs through syslog's copy on standard error).

  stamp.py LOG

It ends when every writer has closed its end of the input, and carries on
when the process that started it goes away.
"""

import sys
import time


def stamp():
    now = time.time()
    return "%s.%03d " % (time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now)), int(now % 1 * 1000))


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0], "ab", buffering=0) as out:
        for line in sys.stdin.buffer:
            out.write(stamp().encode() + (line if line.endswith(b"\n") else line + b"\n"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
