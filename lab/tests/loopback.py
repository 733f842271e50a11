"""What the lab's browser tests share: loopback ports and patient waiting."""
import socket
import time


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(what, limit=15.0, step=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(step)
    return what()


def accepts(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=0.5):
            return True
    except OSError:
        return False


def lab_subscribed(port):
    """Whether korva-lab on `port` has its subscription at the broker: a
    status or run published from then on reaches it."""
    import json
    import urllib.request
    try:
        with urllib.request.urlopen(f'http://127.0.0.1:{port}/api/health', timeout=2) as r:
            return json.load(r)['broker']['connected'] is True
    except (OSError, ValueError, KeyError):
        return False
