"""The real quorvel on a group of 300 stored articles, driven over AT-SPI as a
screen reader or a GUI robot sees it: the groups window's Articles opens the
articles window, the keys page it, a click selects the article to read, Read
shows it in the reading view, the Kill/Watch dialogs open and close, and File
> Exit ends the program. Run by run.sh inside a virtual display and a D-Bus
session with the accessibility bus."""
import email.utils
import os
import subprocess
import sys
import time

import pyatspi

from atspi_helpers import (act, app_node, check_names, fail, find, log, press, showing, unnamed, wait_window, walk,
                           window_names)

QUORVEL = sys.argv[1]
DATA = sys.argv[2]
CLI = os.path.join(os.path.dirname(QUORVEL), "quorvel-cli")
ARTICLES = 300
# The article to read: the oldest, so the first row, with a subject and a body in UTF-8.
READ_SUBJECT = "Grüße aus Köln"
READ_BODY = "Grüße, € 5"
# Kill rules hold the subject as the server sends it.
RAW_SUBJECT = "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?="
KEYSYM = {"Page_Down": 0xFF56, "Page_Up": 0xFF55, "Home": 0xFF50, "End": 0xFF57, "Down": 0xFF54}


def cli(*words):
    result = subprocess.run([CLI, "--data-dir", DATA, *words], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        fail(f"quorvel-cli {' '.join(words)}: {result.stderr.strip()}")
    return result.stdout


def prepare():
    """A configured data directory with one server and a group of stored articles."""
    cli("config", "set", "EmailAddress", "reader@example.org")
    cli("config", "set", "FullName", "A Reader")
    # The configuration is complete: no first-start sheet.
    flags = int(cli("config", "get", "Flags").strip(), 16)
    cli("config", "set", "Flags", hex(flags & ~(1 << 30)))
    cli("server", "add", "127.0.0.1:9")
    cli("group", "add", "alt.test")
    now = time.time()
    lines = "".join(f"{i}\tarticle {i}\tposter@example.org\t{email.utils.formatdate(now - ARTICLES + i, usegmt=True)}"
                    f"\t<a{i}@example.org>\t\t1000\t10\n" for i in range(1, ARTICLES + 1))
    overview = os.path.join(DATA, "overview.txt")
    with open(overview, "w") as f:
        f.write(lines)
    cli("import-overview", "--group", "alt.test", "--server", "40000000", overview)
    article = os.path.join(DATA, "article.txt")
    with open(article, "wb") as f:
        f.write(("From: =?UTF-8?Q?J=C3=B6rg?= <j@example.org>\n"
                 "Subject: " + RAW_SUBJECT + "\nMessage-ID: <read@example.org>\n"
                 f"Date: {email.utils.formatdate(now - 10 * ARTICLES, usegmt=True)}\n"
                 "Content-Type: text/plain; charset=utf-8\n\n" + READ_BODY + "\nsecond line\n").encode())
    cli("import-article", "--group", "alt.test", "--server", "40000000", article)
    os.remove(overview)
    os.remove(article)


def click(node, dy=None):
    """A left click inside the node: at its centre, or dy pixels below its top."""
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    y = ext.y + (ext.height // 2 if dy is None else dy)
    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, y, pyatspi.MOUSE_B1C)
    time.sleep(0.3)


def key(name):
    pyatspi.Registry.generateKeyboardEvent(KEYSYM[name], None, pyatspi.KEY_SYM)
    time.sleep(0.3)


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


def ensure_checked(root, name, checked):
    box = find(root, "check box", name)
    if box is None:
        fail(f"no check box '{name}' in '{root.name}'")
    if box.getState().contains(pyatspi.STATE_CHECKED) != checked:
        act(box)
    time.sleep(0.2)
    if box.getState().contains(pyatspi.STATE_CHECKED) != checked:
        fail(f"check box '{name}' did not change")


def answer_notes(proc, keep):
    """Notes and questions that follow a command are answered OK (or Yes)."""
    time.sleep(1)
    for role, name, shown in window_names(proc):
        if shown and role in ("dialog", "alert") and name not in keep + ("Quorvel",):
            box = wait_window(proc, name)
            for answer in ("OK", "Yes"):
                if find(box, "push button", answer, timeout=1):
                    press(box, answer)
                    break


def scroll_value(bar):
    return int(bar.queryValue().currentValue)


def main():
    prepare()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    proc = subprocess.Popen([QUORVEL, "--data-dir", DATA], env=env)
    frame = wait_window(proc, "Quorvel", roles=("frame", "window"))
    log("frame up")

    # The groups window: select the group's row, then Articles.
    groups = child_window(frame, "List of subscribed Newsgroups")
    row = find(groups, "table cell", "alt.test")
    if row is None:
        fail("no row alt.test in the groups window")
    click(row)
    press(groups, "Articles")
    articles = child_window(frame, "alt.test")
    log("articles window open")
    check_names(articles, "articles window")
    status = find(articles, "text", "Status")
    if status is None:
        fail("no status line in the articles window")
    if not wait_text(status, lambda t: f"{ARTICLES + 1} Total Articles" in t):
        fail(f"status line reads '{text_of(status)}'")
    for label in ("OK", "Fetch", "Delete", "Show Deleted", "Mark", "Post", "Decode", "Read", "Query", "UnDelete",
                  "UnExpire", "Save", "Kill Posts", "Manual", "Cancel Post", "Parts"):
        if find(articles, "push button", label, timeout=1) is None:
            fail(f"no button '{label}' in the articles window")

    # Paging with the keys, the scroll bar following row by row.
    area = node_named(articles, "Articles", ("filler", "panel", "unknown", "client", "canvas"))
    bar = node_named(articles, "Vertical scroll bar", ("scroll bar",))
    if area is None or bar is None:
        fail(f"no list or scroll bar: {[(n.getRoleName(), n.name) for n in walk(articles)][:60]}")
    click(area, dy=4)  # the first row: the article to read
    if not wait_text(status, lambda t: "1 Selected" in t):
        fail(f"a click selected nothing: '{text_of(status)}'")
    maximum = int(bar.queryValue().maximumValue)
    if maximum <= 0 or maximum >= ARTICLES + 1:
        fail(f"the scroll bar runs to {maximum}")
    key("Page_Down")
    page = scroll_value(bar)
    key("Page_Down")
    if page <= 0 or scroll_value(bar) != 2 * page:
        fail(f"Page Down moved the list to {page}, then {scroll_value(bar)}")
    key("End")
    if scroll_value(bar) != maximum:
        fail(f"End moved the list to {scroll_value(bar)} of {maximum}")
    key("Home")
    if scroll_value(bar) != 0:
        fail(f"Home moved the list to {scroll_value(bar)}")
    log(f"paged: {page} rows a page, the bar runs to {maximum} (one step a row)")

    # Read shows the selected article in the reading view.
    press(articles, "Read")
    reading = child_window(frame, READ_SUBJECT)
    check_names(reading, "reading view")
    body = None
    for node in walk(reading):
        try:
            if node.getRoleName() == "text" and READ_BODY in text_of(node):
                body = node
        except Exception:
            continue
    if body is None:
        fail("the reading view does not show the body")
    log("reading view shows the article")

    # Kill Posts on the selected article: a rule for its subject goes into the
    # kill file; the Kill/Watch File from the menu lists it, and the rule is
    # edited there (disabled).
    press(articles, "Kill Posts")
    rule = wait_window(proc, "Kill selected Posts")
    check_names(rule, "Kill selected Posts")
    ensure_checked(rule, "Subject:", True)
    for choice in ("Mark", "Exact Match"):
        press(rule, choice, role="radio button")
        time.sleep(0.5)  # a pressed radio button takes its click a moment later
    press(rule, "Add to KillFile")
    answer_notes(proc, ("Kill selected Posts",))
    bar_menu = next((n for n in walk(frame) if n.getRoleName() == "menu bar"), None)
    if bar_menu is None:
        fail("no menu bar")
    press(bar_menu, "KillFile", role="menu item")
    killfile = wait_window(proc, "Kill/Watch File")
    check_names(killfile, "Kill/Watch File")
    rules = find(killfile, "list item", None, match=lambda n: RAW_SUBJECT in n.name)
    if rules is None:
        fail(f"the Kill/Watch File does not list the rule: {[n.name for n in walk(killfile)]}")
    click(rules)
    press(killfile, "Edit")
    edit = wait_window(proc, "Edit Kill/Watch Rule")
    check_names(edit, "Edit Kill/Watch Rule")
    ensure_checked(edit, "Enabled", False)
    press(edit, "Save")
    answer_notes(proc, ("Edit Kill/Watch Rule", "Kill/Watch File"))
    killfile = wait_window(proc, "Kill/Watch File")
    press(killfile, "OK")
    log("a kill rule added from Kill Posts and edited in the Kill/Watch File")

    # OK hides the articles window; File > Exit ends the program.
    press(articles, "OK")
    file_menu = find(bar_menu, "menu", "File") or find(bar_menu, "menu item", "File")
    act(file_menu)
    exit_item = find(file_menu, "menu item", "Exit")
    if exit_item is None:
        fail("no File > Exit")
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
    # The kill file keeps the edited rule: disabled, marking, on the subject.
    rules = [line.split("\t") for line in cli("kill").splitlines() if RAW_SUBJECT in line]
    if len(rules) != 1 or rules[0][1].strip() != "N" or rules[0][5] != "mark":
        fail(f"the kill file holds: {rules}")
    for where, roles in unnamed.items():
        log(f"unnamed controls in {where}: {', '.join(roles)}")
    if unnamed:
        fail("controls without an accessible name")
    log("1 passed, 0 failed")


main()
