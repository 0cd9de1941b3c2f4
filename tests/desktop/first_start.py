"""The real quorvel on an empty data directory, driven over AT-SPI as a
screen reader or a GUI robot sees it: the first-start dialogs, windows from
the menu, a second start, File > Exit. Run by run.sh inside a virtual display
and a D-Bus session with the accessibility bus."""
import os
import subprocess
import sys
import time

from gi.repository import GLib

from atspi_helpers import (STEP_TIMEOUT, app_node, check_names, expect_named, fail, file_exit, find, log, press,
                           showing, type_into, wait_window, walk, window_names)

QUORVEL = sys.argv[1]
DATA = sys.argv[2]


def cancelled_first_start(env):
    data = DATA + "-cancelled"
    proc = subprocess.Popen([QUORVEL, "--data-dir", data], env=env)
    sheet = wait_window(proc, "Quorvel Configuration")
    press(sheet, "Cancel")
    box = None
    end = time.time() + STEP_TIMEOUT
    while box is None and time.time() < end:
        app = app_node(proc)
        for node in walk(app) if app else []:
            try:
                if node.getRoleName() == "label" and node.name == "You must configure your News Client":
                    box = node
            except GLib.GError:
                continue  # a window that went while we looked
        time.sleep(0.2)
    if box is None:
        fail(f"no 'You must configure your News Client' (windows: {window_names(proc)})")
    while box is not None and box.getRoleName() not in ("dialog", "alert"):
        box = box.parent
    press(box, "OK")
    rc = proc.wait(timeout=30)
    if rc == 0:
        fail("a cancelled first configuration ended with status 0")
    if os.path.exists(os.path.join(data, "CONFIGS.DAT")):
        fail("a cancelled first configuration wrote CONFIGS.DAT")
    log(f"cancelled first start: status {rc}, no CONFIGS.DAT")


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    cancelled_first_start(env)
    proc = subprocess.Popen([QUORVEL, "--data-dir", DATA], env=env)

    # The configuration sheet of a first start.
    sheet = wait_window(proc, "Quorvel Configuration")
    log("configuration sheet open")
    check_names(sheet, "Quorvel Configuration")
    type_into(sheet, "EMail Address", "reader@example.org")
    type_into(sheet, "Full Name", "A Reader")
    type_into(sheet, "SMTP Server", "localhost")
    press(sheet, "OK")
    end = time.time() + 5
    while not os.path.exists(os.path.join(DATA, "CONFIGS.DAT")) and time.time() < end:
        time.sleep(0.1)
    if not os.path.exists(os.path.join(DATA, "CONFIGS.DAT")):
        fail("CONFIGS.DAT not written after OK")

    # The first server: the edit dialog preset with "news".
    server = wait_window(proc, "news")
    log("server dialog open")
    check_names(server, "server dialog")
    press(server, "OK")
    # The question whether to test the new server, if it is asked.
    time.sleep(1)
    for role, name, shown in window_names(proc):
        if shown and role in ("dialog", "alert") and name not in ("news", "Add new newsgroup", "Quorvel"):
            box = wait_window(proc, name)
            for answer in ("No", "&No", "Cancel", "OK"):
                if find(box, "push button", answer, timeout=1):
                    press(box, answer)
                    break

    # Then the first group.
    group = wait_window(proc, "Add new newsgroup")
    log("group sheet open")
    check_names(group, "Add new newsgroup")
    type_into(group, "Group Name", "alt.test")
    press(group, "OK")

    frame = wait_window(proc, "Quorvel", roles=("frame", "window"))
    log("frame up")
    bar = None
    for node in walk(frame):
        if node.getRoleName() == "menu bar":
            bar = node
            break
    if bar is None:
        fail("no menu bar")
    items = [child.name for child in bar if child is not None and showing(child)]
    want = ["File", "Connect", "Groups", "Servers", "Config", "Status", "KillFile", "OutBox", "Window", "Help"]
    if items != want:
        fail(f"menu bar holds {items}")
    check_names(frame, "frame")

    # A second start raises the first and ends at once.
    second = subprocess.run([QUORVEL, "--data-dir", DATA], env=env, timeout=30)
    if second.returncode != 0:
        fail(f"second start ended with {second.returncode}")
    if proc.poll() is not None:
        fail("the first copy ended with the second")
    log("second start raised the first")

    # Windows from the menu: Status opens its window, Config its sheet.
    press(bar, "Status", role="menu item")
    time.sleep(1)
    status = None
    for node in walk(frame):
        if node.getRoleName() in ("internal frame", "frame") and node.name.startswith("Status"):
            status = node
    if status is None:
        names = sorted({n.name for n in walk(frame) if n.getRoleName() in ("internal frame", "frame")})
        fail(f"no Status window (frames: {names})")
    log(f"status window open: {status.name}")
    check_names(status, "Status")
    press(bar, "Config", role="menu item")
    sheet = wait_window(proc, "Quorvel Configuration")
    press(sheet, "Cancel")
    log("configuration sheet opened from the menu")

    # File > Exit, and Yes to the exit question.
    file_exit(proc, bar)
    for name in ("CONFIGS.DAT", "FILES/SERVERS.DAT", "FILES/GROUPS.DAT"):
        if not os.path.exists(os.path.join(DATA, name)):
            fail(f"{name} missing after exit")
    expect_named()
    log("1 passed, 0 failed")


main()
