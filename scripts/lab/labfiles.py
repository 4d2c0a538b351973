"""Small file steps shared by the lab's tools and the helper processes it
starts (those run isolated and put this folder on their path themselves):
a JSON state file replaced whole, and a file removed that may be gone
already."""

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
