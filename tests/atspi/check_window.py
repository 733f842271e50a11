#!/usr/bin/env python3
"""The main window as a screen reader meets it on the accessibility bus.

Run inside a D-Bus session of its own (dbus-run-session). Starts a virtual X
server and the window on it in each of the operator's languages, then reads
the window's controls over AT-SPI: every control that takes the keyboard is
there, each with a name of its own, the jog buttons are described and the
travel displays are read-only.
"""
import os
import select
import subprocess
import sys
import time

SKIP = 77  # the test is skipped, with the reason on stderr

# The controls that take the keyboard: 13 entries, 4 displays, 4 cycle
# buttons, 6 jog buttons and the manual stop, 2 shapes, 3 polarity boxes.
FOCUSABLE = 33
JOG_NAMES = {"Jog X left", "Jog X right", "Jog Y up", "Jog Y down", "Jog Z up", "Jog Z down"}
DISPLAY_NAMES = {"X travel (mm)", "Y travel (mm)", "Z travel (mm)", "Unfinished slices"}


def start_xvfb():
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(
            # -noreset: the server lives on when a client leaves (and would
            # write its number again on a reset).
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stderr=subprocess.PIPE)
    except FileNotFoundError:
        return None, None
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 20)
    number = os.read(read_end, 16).decode().strip() if ready else ""
    if not number:
        xvfb.kill()
        print(xvfb.stderr.read().decode(errors="replace"), file=sys.stderr)
        return None, None
    # The pipe stays open as long as the server: it may write its number
    # again.
    xvfb.displayfd = read_end
    return xvfb, ":" + number


def find_app(pyatspi, name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name and app.childCount > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def check(pyatspi, helper, language, xvfb):
    failures = []
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", LANG=language, LC_ALL=language, LANGUAGE="")
    window = subprocess.Popen([helper], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if window.stdout.readline().strip() != b"ready":
            alive = "running" if xvfb.poll() is None else f"ended ({xvfb.returncode})"
            return [f"{language}: the window did not start on {os.environ['DISPLAY']} (X server {alive})"]
        app = find_app(pyatspi, os.path.basename(helper), 30)
        if app is None:
            return [f"{language}: the window never appeared on the accessibility bus"]
        controls = []
        for node in walk(app):
            states = node.getState()
            if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
                controls.append(node)
        if len(controls) != FOCUSABLE:
            failures.append(f"{language}: {len(controls)} controls reachable, not {FOCUSABLE}")
        names = [c.name for c in controls]
        for c in controls:
            if not c.name.strip():
                failures.append(f"{language}: a {c.getRoleName()} without a name")
        repeated = sorted({n for n in names if names.count(n) > 1})
        if repeated:
            failures.append(f"{language}: names heard more than once: {repeated}")
        read_only = [c for c in controls if c.getState().contains(pyatspi.STATE_READ_ONLY)]
        editable_displays = [c.name for c in read_only if c.getState().contains(pyatspi.STATE_EDITABLE)]
        if len(read_only) != len(DISPLAY_NAMES):
            failures.append(f"{language}: {len(read_only)} read-only controls: {[c.name for c in read_only]}")
        if editable_displays:
            failures.append(f"{language}: displays announced as editable: {editable_displays}")
        for c in read_only:
            if c.getRole() != pyatspi.ROLE_TEXT:
                failures.append(f"{language}: display {c.name} is a {c.getRoleName()}")
        buttons = [c for c in controls if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        described = [c for c in buttons if c.description.strip()]
        # Every button says what it does: the jogs, the manual stop, the four
        # cycle buttons.
        if len(described) != 11:
            failures.append(f"{language}: {len(described)} of {len(buttons)} buttons described")
        if language.startswith("C"):
            by_name = {c.name: c for c in controls}
            for name in JOG_NAMES | DISPLAY_NAMES:
                if name not in by_name:
                    failures.append(f"{language}: no control named {name!r}")
            for name in DISPLAY_NAMES & by_name.keys():
                if not by_name[name].getState().contains(pyatspi.STATE_READ_ONLY):
                    failures.append(f"{language}: {name} is not read-only")
            for name in JOG_NAMES & by_name.keys():
                if not by_name[name].description:
                    failures.append(f"{language}: {name} has no description")
        print(f"{language}: {len(controls)} controls, {len(set(names))} names, "
              f"{len(read_only)} read-only, {len(described)} buttons described")
    finally:
        window.stdin.close()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
    return failures


def main():
    helper = sys.argv[1]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: no D-Bus session (run under dbus-run-session)", file=sys.stderr)
        return SKIP
    xvfb, display = start_xvfb()
    if xvfb is None:
        print("skipped: the virtual X server Xvfb cannot start", file=sys.stderr)
        return SKIP
    os.environ["DISPLAY"] = display
    try:
        try:
            import pyatspi
        except ImportError:
            print("skipped: python3-pyatspi is not installed", file=sys.stderr)
            return SKIP
        try:
            pyatspi.Registry.getDesktop(0)
        except Exception as error:  # the accessibility bus did not come up
            print(f"skipped: the accessibility bus cannot start: {error}", file=sys.stderr)
            return SKIP
        failures = []
        for language in ("C", "de_DE.UTF-8", "zh_CN.UTF-8"):
            failures += check(pyatspi, helper, language, xvfb)
    finally:
        xvfb.terminate()
        xvfb.wait()
        os.close(xvfb.displayfd)
    for failure in failures:
        print("FAIL", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
