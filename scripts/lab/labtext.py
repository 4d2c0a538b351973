"""What the lab prints, in lines of at most WIDTH columns."""

import textwrap

WIDTH = 80


def wrap(text, indent=None, width=WIDTH):
    """`text` in lines of at most `width` columns, wrapped at spaces; the
    lines that follow the first indented by `indent` columns (by default
    two more than the first line's own indent). A word longer than a line
    (a long path) is broken, so that no line is longer."""
    if len(text) <= width:
        return [text]
    lead = len(text) - len(text.lstrip())
    indent = lead + 2 if indent is None else indent
    return textwrap.wrap(text, width, subsequent_indent=" " * indent, break_on_hyphens=False,
                         break_long_words=True) or [text[:width]]


def say(text, indent=None):
    """A line of the lab's own ("lab: ..."), fitted, written at once."""
    print(fit("lab: " + text, indent), flush=True)


def fit(text, indent=None, width=WIDTH):
    """`text` (one or more lines) with each line wrapped: one string."""
    return "\n".join(line for part in text.split("\n") for line in (wrap(part, indent, width) if part else [""]))


class Fitted:
    """A text stream whose lines are wrapped to WIDTH columns as they are
    written (a partial line waits for its end)."""

    def __init__(self, stream, width=WIDTH):
        self._stream = stream
        self._width = width
        self._rest = ""

    def write(self, text):
        data = self._rest + text
        *whole, self._rest = data.split("\n")
        if whole:
            self._stream.write("".join(fit(line, width=self._width) + "\n" for line in whole))
        return len(text)

    def flush(self):
        self._stream.flush()

    def close_line(self):
        if self._rest:
            self._stream.write(fit(self._rest, width=self._width))
            self._rest = ""

    def __getattr__(self, name):
        return getattr(self._stream, name)


# The system's status codes a lab user meets, in words.
CODE_WORDS = {
    1000: "unknown error", 1003: "invalid object", 1004: "invalid resource state", 1005: "not enabled",
    1006: "invalid parameter", 1010: "directory read failed", 1013: "lock", 1020: "CIM client failed",
    1024: "not a member", 1026: "invalid cluster name", 1029: "timed out", 1030: "resource busy",
}


def code_words(code):
    return "%s (%s)" % (code, CODE_WORDS[code]) if code in CODE_WORDS else str(code)
