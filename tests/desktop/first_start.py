"""The real quorvel on an empty data directory, driven over AT-SPI as a
screen reader or a GUI robot sees it: the first-start dialogs, windows from
the menu, a second start, File > Exit. Run by run.sh inside a virtual display
and a D-Bus session with the accessibility bus."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# A command that opens a modal dialog answers the action only when the dialog
# closes: do not wait long for that answer.
Atspi.set_timeout(2000, 20000)

QUORVEL = sys.argv[1]
DATA = sys.argv[2]
STEP_TIMEOUT = 20.0
# Roles whose nodes a user works with: each must carry a name.
NAMED_ROLES = {"push button", "menu item", "check box", "radio button", "text", "combo box", "spin button",
               "toggle button", "page tab", "menu", "check menu item", "password text"}
unnamed = {}


def log(text):
    print(text, flush=True)


def fail(text):
    log("FAIL: " + text)
    sys.exit(1)


def app_node(proc):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == proc.pid:
                return app
        except Exception:
            pass
    return None


def walk(node, depth=0):
    if node is None or depth > 25:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find(root, role, name, timeout=STEP_TIMEOUT, visible=True):
    """The first node of `role` whose name is `name`, waiting for it."""
    end = time.time() + timeout
    while time.time() < end:
        for node in walk(root):
            try:
                if node.getRoleName() == role and node.name == name and (not visible or showing(node)):
                    return node
            except Exception:
                continue
        time.sleep(0.2)
    return None


def wait_window(proc, name, roles=("dialog", "frame", "window", "alert")):
    end = time.time() + STEP_TIMEOUT
    while time.time() < end:
        app = app_node(proc)
        if app is not None:
            for top in app:
                try:
                    if top is not None and top.getRoleName() in roles and top.name == name and showing(top):
                        return top
                except Exception:
                    continue
        time.sleep(0.2)
    fail(f"no window '{name}' (windows: {window_names(proc)})")


def window_names(proc):
    app = app_node(proc)
    if app is None:
        return []
    names = []
    for top in app:
        try:
            names.append((top.getRoleName(), top.name, showing(top)))
        except Exception:
            pass
    return names


def check_names(root, where):
    for node in walk(root):
        try:
            role = node.getRoleName()
            if role in NAMED_ROLES and showing(node) and not node.name.strip():
                unnamed.setdefault(where, []).append(role)
        except Exception:
            continue


def act(node):
    try:
        node.queryAction().doAction(0)
    except GLib.GError:
        pass  # a modal dialog is up: it holds the answer back


def press(root, name, role="push button"):
    node = find(root, role, name)
    if node is None:
        fail(f"no {role} '{name}' in '{root.name}'")
    act(node)
    return node


def type_into(root, name, text):
    node = find(root, "text", name)
    if node is None:
        fail(f"no field '{name}' in '{root.name}'")
    node.queryEditableText().setTextContents(text)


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
    file_menu = find(bar, "menu", "File") or find(bar, "menu item", "File")
    if file_menu is None:
        fail(f"no File menu: {[(c.getRoleName(), c.name) for c in bar]}")
    act(file_menu)
    exit_item = find(file_menu, "menu item", "Exit")
    if exit_item is None:
        fail("no File > Exit")
    check_names(file_menu, "File menu")
    act(exit_item)
    question = wait_window(proc, "Disconnect")
    press(question, "Yes")
    try:
        rc = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail(f"still running after Exit (windows: {window_names(proc)})")
    if rc != 0:
        fail(f"exit status {rc}")
    for name in ("CONFIGS.DAT", "FILES/SERVERS.DAT", "FILES/GROUPS.DAT"):
        if not os.path.exists(os.path.join(DATA, name)):
            fail(f"{name} missing after exit")
    for where, roles in unnamed.items():
        log(f"unnamed controls in {where}: {', '.join(roles)}")
    if unnamed:
        fail("controls without an accessible name")
    log("1 passed, 0 failed")


main()
