"""Sleeping until a time is due, a descriptor turns readable or a stop signal
comes, for the lab's long-running helpers (the daemons' supervisors, the
object managers' address keepers): they wake for what happens instead of
looking several times a second.
"""

import os
import select
import signal

_wake = None  # readable once a signal came (signal.set_wakeup_fd)


def catch(signals, handler):
    """Installs `handler` for each of `signals`; each also ends a nap."""
    global _wake
    _wake, write_end = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(write_end, warn_on_full_buffer=False)
    for s in signals:
        signal.signal(s, handler)


def nap(seconds, also=()):
    """Sleeps `seconds` (None: until something happens), ending early when
    a caught signal comes or a descriptor of `also` is readable."""
    select.select([_wake] + list(also), [], [], None if seconds is None else max(0.0, seconds))
    try:
        while os.read(_wake, 64):
            pass
    except BlockingIOError:
        pass
