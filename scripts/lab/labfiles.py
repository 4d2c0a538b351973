"""Small file steps shared by the lab's tools and the helper processes it
starts (those run isolated and put this folder on their path themselves):
a JSON state file replaced whole, a file removed that may be gone already,
and the new lines of a log file."""

import json
import os


def write_json(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f)
    os.replace(tmp, path)


def remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


class Tail:
    """New whole lines of a file since it was opened here (a file that
    shrank is a new one, read from its start); blank lines left out."""

    def __init__(self, path):
        self.path = path
        try:
            self.offset = os.path.getsize(path)
        except OSError:
            self.offset = 0
        self.rest = b""

    def lines(self):
        try:
            with open(self.path, "rb") as f:
                if os.fstat(f.fileno()).st_size < self.offset:
                    self.offset = 0
                    self.rest = b""
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        self.offset += len(data)
        *whole, self.rest = (self.rest + data).split(b"\n")
        return [line.decode(errors="replace") for line in whole if line.strip()]
