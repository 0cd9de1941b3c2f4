"""What the desktop scripts share: the program's nodes in the accessibility
tree as a screen reader or a GUI robot finds them, waiting for them, pressing
them and checking that each control a user works with has a name."""
import os
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# A command that opens a modal dialog answers the action only when the dialog
# closes: do not wait long for that answer.
Atspi.set_timeout(2000, 20000)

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


def find(root, role, name, timeout=STEP_TIMEOUT, visible=True, match=None):
    """The first node of `role` whose name is `name` (or that `match` takes), waiting for it."""
    end = time.time() + timeout
    while time.time() < end:
        for node in walk(root):
            try:
                if (node.getRoleName() == role and (match(node) if match else node.name == name) and
                        (not visible or showing(node))):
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


def child_window(frame, name, timeout=20.0):
    """A child window of the frame by its title (the internal frame, or the window inside it)."""
    end = time.time() + timeout
    while time.time() < end:
        for node in walk(frame):
            try:
                if node.getRoleName() in ("internal frame", "filler") and node.name == name and showing(node):
                    return node
            except Exception:
                continue
        time.sleep(0.2)
    names = sorted({(n.getRoleName(), n.name) for n in walk(frame) if n.getRoleName() in ("internal frame", "filler")})
    fail(f"no window '{name}' (windows: {names})")


def groups_window_row(frame, group):
    """The groups window with the group's row selected (clicked)."""
    groups = child_window(frame, "List of subscribed Newsgroups")
    row = find(groups, "table cell", group)
    if row is None:
        fail(f"no row {group} in the groups window")
    click(row)
    return groups


def node_named(root, name, roles):
    for node in walk(root):
        try:
            if node.name == name and node.getRoleName() in roles and showing(node):
                return node
        except Exception:
            continue
    return None


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def wait_text(node, wanted, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        if wanted(text_of(node)):
            return True
        time.sleep(0.2)
    return False


def click(node, dy=None):
    """A left click inside the node: at its centre, or dy pixels below its top."""
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    y = ext.y + (ext.height // 2 if dy is None else dy)
    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, y, pyatspi.MOUSE_B1C)
    time.sleep(0.3)


def file_exit(proc, bar):
    """File > Exit from the menu bar, Yes to the question whether to disconnect; the program ends with status 0."""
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


def expect_named():
    """Fails when a control met on the way had no accessible name."""
    for where, roles in unnamed.items():
        log(f"unnamed controls in {where}: {', '.join(roles)}")
    if unnamed:
        fail("controls without an accessible name")


def quorvel_cli(quorvel, data, *words):
    """quorvel-cli (beside `quorvel`) on the data directory: what it prints; a failure ends the script."""
    cli = os.path.join(os.path.dirname(quorvel), "quorvel-cli")
    result = subprocess.run([cli, "--data-dir", data, *words], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        fail(f"quorvel-cli {' '.join(words)}: {result.stderr.strip()} {result.stdout.strip()}")
    return result.stdout


def configure(quorvel, data):
    """A configuration that needs no first-start sheet: the user's address and name."""
    quorvel_cli(quorvel, data, "config", "set", "EmailAddress", "reader@example.org")
    quorvel_cli(quorvel, data, "config", "set", "FullName", "A Reader")
    flags = int(quorvel_cli(quorvel, data, "config", "get", "Flags").strip(), 16)
    quorvel_cli(quorvel, data, "config", "set", "Flags", hex(flags & ~(1 << 30)))


def free_port():
    """A loopback port nobody listens on, for a server the script starts."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
