#!/usr/bin/python3
"""Runs the real program on a virtual display with a session bus and an
accessibility bus of the test's own, and reads its window through AT-SPI
as a screen reader would: the event log's text, and a name on every control;
and asks the session bus who the media player there is.

    atspi_window_test.py PROGRAM OUTDIR

Exits 0 when the memo shows the start-up line, every control is named and
the player answers on the session bus as "Dravius".
Every server it starts runs in a process group of its own and is stopped at
the end, whatever happened.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

program, outdir = sys.argv[1], sys.argv[2]
os.makedirs(outdir, exist_ok=True)
started = []  # process groups to stop, newest last
DEADLINE = 60  # seconds for anything the test waits on


def start(args, **kw):
    p = subprocess.Popen(args, start_new_session=True, **kw)
    started.append(p)
    return p


def stop_all():
    for p in reversed(started):
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


def read_line(p, what):
    line = p.stdout.readline().decode().strip()
    if not line:
        sys.exit(f"{what} did not start")
    return line


def poll(what, probe):
    """Calls probe until it returns something true, within the deadline."""
    end = time.monotonic() + DEADLINE
    while True:
        got = probe()
        if got:
            return got
        if time.monotonic() > end:
            sys.exit(f"FAIL {what}")
        time.sleep(0.1)


def walk(acc, depth=0):
    yield acc, depth
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    runtime = tempfile.mkdtemp(prefix="dravius-atspi-", dir=outdir)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    # Xvfb writes the free display it took to the pipe. It listens on the
    # abstract socket alone, which a server ending beside it cannot remove,
    # and never resets when a client leaves (a client arriving during the
    # reset would be turned away).
    r, w = os.pipe()
    start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix",
           "-noreset"],
          pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(outdir, "xvfb.log"), "w"))
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    env["DISPLAY"] = ":" + display
    poll("the virtual display does not answer", lambda: subprocess.run(
        ["xdpyinfo"], env=env, capture_output=True).returncode == 0)

    session = start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                    stdout=subprocess.PIPE, stderr=open(os.path.join(outdir, "session-bus.log"), "w"), env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(session, "the session bus")
    # The accessibility bus: its launcher owns org.a11y.Bus on the session
    # bus and tells every client (the program, the registry, this test)
    # where the bus is.
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
          stdout=subprocess.DEVNULL, stderr=open(os.path.join(outdir, "a11y-bus.log"), "w"))
    poll("the accessibility bus did not start", lambda: subprocess.run(
        ["dbus-send", "--bus=" + env["DBUS_SESSION_BUS_ADDRESS"], "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
        capture_output=True, text=True).stdout.strip().endswith("true"))
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_QPA_PLATFORM"] = "xcb"
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})

    import pyatspi  # connects to the buses named in the environment

    app_log = open(os.path.join(outdir, "program.log"), "w")
    player = start([program], env=env, stdout=app_log, stderr=subprocess.STDOUT)

    def windows(named):
        """The program's top-level windows named so, on the accessibility bus."""
        found = []
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            for j in range(app.childCount if app is not None else 0):
                top = app.getChildAtIndex(j)
                if top is not None and top.name == named:
                    found.append(top)
        return found

    def window():
        if player.poll() is not None:
            app_log.flush()
            with open(app_log.name) as said:
                sys.exit(f"FAIL the program ended ({player.returncode}) before its window could be read "
                         f"on {env['DISPLAY']}:\n{said.read()}")
        found = windows("Dravius")
        return found[0] if found else None

    frame = poll("no window named Dravius on the accessibility bus", window)
    controls = [a for a, _ in walk(frame)]

    def memo_text():
        for acc in controls:
            if acc.getRole() == pyatspi.ROLE_TEXT and acc.name == "Журнал событий":
                text = acc.queryText()
                return text.getText(0, text.characterCount) or None
        return None

    log = poll("the event log has no start-up line", lambda: (lambda t: t if t and re.search(
        r"^\[(101|-101|-1|-2)\] ", t, re.M) else None)(memo_text()))
    print("event log read through AT-SPI:", log.replace("\n", " | "))

    focusable_roles = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SCROLL_BAR,
                       pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT}
    unnamed, named = [], []
    for acc in controls:
        if acc.getRole() in focusable_roles and acc.getState().contains(pyatspi.STATE_SHOWING):
            (named if acc.name else unnamed).append(acc)
    for acc in named:
        print(f"  {acc.getRoleName():12} {acc.name}")
    # Every control on screen (the memo's own scroll bars are never shown).
    if unnamed:
        sys.exit("FAIL controls without a name: " + ", ".join(a.getRoleName() for a in unnamed))
    buttons = [a.name for a in named if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    for name in ("Открыть", "Плей", "Пауза", "Стоп", "Радио"):
        if name not in buttons:
            sys.exit(f"FAIL no button named {name}: {buttons}")
    # A picture button pressed through its action clicks: the emblem's
    # about box shows (captioned with the application's title), is read,
    # and goes with its OK button.
    about = next(a for a in named if a.name == "О программе")
    about.queryAction().doAction(0)
    box = poll("the about box did not show", lambda: (windows("DravnikAI") or [None])[0])
    texts = [a.name for a, _ in walk(box) if a.getRole() == pyatspi.ROLE_LABEL]
    if not any(t.startswith("Целый день прогу делал") for t in texts):
        sys.exit(f"FAIL the about box says {texts}")
    ok = next(a for a, _ in walk(box) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
    ok.queryAction().doAction(0)
    poll("the about box did not close", lambda: not windows("DravnikAI"))
    print("about box read and closed through AT-SPI")

    identity = subprocess.run(
        ["gdbus", "call", "--address", env["DBUS_SESSION_BUS_ADDRESS"], "--dest", "org.mpris.MediaPlayer2.dravius",
         "--object-path", "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
         "org.mpris.MediaPlayer2", "Identity"], capture_output=True, text=True).stdout.strip()
    if identity != "(<'Dravius'>,)":
        sys.exit(f"FAIL the media player is not on the session bus: {identity!r}")
    print("media player on the session bus:", identity)
    print("PASS")


try:
    main()
finally:
    stop_all()
    for leftover in os.listdir(outdir):
        if leftover.startswith("dravius-atspi-"):
            shutil.rmtree(os.path.join(outdir, leftover), ignore_errors=True)
