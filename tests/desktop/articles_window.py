"""The real quorvel reading news from two real news servers (INN on
loopback), driven over AT-SPI as a screen reader or a GUI robot sees it: the
groups window's Articles opens the group's articles window, merged from both
servers (Query names both); the keys page it; clicks and a Shift-click select;
Mark, Delete, Show Deleted and UnDelete; Fetch and Save write a text file;
Decode writes a two-part binary; Cancel Post removes the user's own post from
the server; Read fetches an article and shows it in the reading view; Kill
Posts adds a kill rule that is then edited in the Kill/Watch File; File >
Exit. Run by run.sh inside a virtual
display and a D-Bus session with the accessibility bus; exits 77 when INN is
not installed."""
import binascii
import email.utils
import nntplib
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_helpers import (act, app_node, check_names, child_window, click, configure, expect_named, fail, file_exit,
                           find, free_port, groups_window_row, log, node_named, press, quorvel_cli, showing, text_of, wait_text,
                           wait_window, walk)

QUORVEL = sys.argv[1]
DATA = sys.argv[2]
INN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "inn.sh")
GROUP = "misc.test"
ME = "A Reader <reader@example.org>"
ARTICLES = 300
# The first rows, oldest first; the 300 articles to page through follow.
READ_SUBJECT = "Grüße aus Köln"
RAW_SUBJECT = "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?="  # as the servers send it
READ_BODY = "Grüße, € 5"
ROW_READ, ROW_COMMON, ROW_MINE, ROW_PART1, ROW_PART2 = range(5)
ROW_SUBJECTS = [READ_SUBJECT, "on both servers", "my own post", '"pic.bin" yEnc (1/2)', '"pic.bin" yEnc (2/2)']
BINARY = bytes((i * 53 + i // 211) & 0xFF for i in range(2 * 5000))
SHIFT_KEYCODE = 50  # Shift_L in the virtual display's keyboard map
KEYSYM = {"Page_Down": 0xFF56, "Home": 0xFF50, "End": 0xFF57}


def cli(*words):
    return quorvel_cli(QUORVEL, DATA, *words)




def yenc_part(data, part, total, begin, end):
    """One part of a yEnc post: lines of 128 characters and the part's CRC."""
    chunk = data[begin - 1:end]
    lines, line = [], bytearray()
    for b in chunk:
        c = (b + 42) % 256
        if c in (0, 10, 13, 61) or (c in (9, 32, 46) and not line):
            line += b"=" + bytes(((c + 64) % 256,))
        else:
            line.append(c)
        if len(line) >= 128:
            lines.append(bytes(line))
            line = bytearray()
    if line:
        lines.append(bytes(line))
    return ([f"=ybegin part={part} total={total} line=128 size={len(data)} name=pic.bin".encode(),
             f"=ypart begin={begin} end={end}".encode()] + lines +
            [f"=yend size={len(chunk)} part={part} pcrc32={binascii.crc32(chunk):08x}".encode()])


def article(message_id, subject, body, age, sender="Ann <ann@example.org>", extra=""):
    date = email.utils.formatdate(time.time() - age, usegmt=True)
    head = (f"Path: quorvel.test!not-for-mail\nFrom: {sender}\nNewsgroups: {GROUP}\nSubject: {subject}\n"
            f"Message-ID: {message_id}\nDate: {date}\n{extra}").encode()
    return head.split(b"\n")[:-1] + [b""] + body


class NewsServer:
    """A private INN on a free loopback port, fed by IHAVE."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorvel-desktop-inn-")
        os.chmod(self.dir, 0o755)
        self.port = free_port()
        subprocess.run([INN, "start", self.dir, str(self.port), GROUP], check=True, capture_output=True, timeout=60)

    def feed(self, articles):
        with nntplib.NNTP("127.0.0.1", self.port, readermode=False) as s:
            for message_id, lines in articles:
                s.ihave(message_id, lines)

    def has(self, message_id):
        with nntplib.NNTP("127.0.0.1", self.port, readermode=False) as s:
            try:
                s.stat(message_id)
                return True
            except nntplib.NNTPTemporaryError:
                return False

    def stop(self):
        subprocess.run([INN, "stop", self.dir], capture_output=True, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)


def prepare(a, b):
    """Two servers with the group, some articles on both; a data directory that knows them."""
    age = 10 * ARTICLES
    common = [("<read@example.org>", article("<read@example.org>", RAW_SUBJECT, [READ_BODY.encode(), b"second line"],
                                              age, "=?UTF-8?Q?J=C3=B6rg?= <j@example.org>",
                                              "Content-Type: text/plain; charset=utf-8\n")),
              ("<common@example.org>", article("<common@example.org>", "on both servers",
                                                [b"line one", b"line two"], age - 1))]
    parts = [(f"<pic{n}@example.org>", article(f"<pic{n}@example.org>", f'"pic.bin" yEnc ({n}/2)',
                                               yenc_part(BINARY, n, 2, (n - 1) * 5000 + 1, n * 5000), age - 2 - n))
             for n in (1, 2)]
    mine = [("<mine@example.org>", article("<mine@example.org>", "my own post", [b"my words"], age - 2, ME))]
    paged = [(f"<a{i}@example.org>", article(f"<a{i}@example.org>", f"article {i}", [b"text"], ARTICLES - i))
             for i in range(1, ARTICLES + 1)]
    a.feed(common + mine + parts + paged)
    b.feed(common + parts)
    configure(QUORVEL, DATA)
    cli("server", "add", f"127.0.0.1:{a.port}", "--flag", "Post Here")
    cli("server", "add", f"127.0.0.1:{b.port}")
    cli("group", "add", GROUP)
    cli("group", "defaults", "--set", "FromAddress=reader@example.org")
    cli("get-headers", "--timeout", "60")




def key(name):
    pyatspi.Registry.generateKeyboardEvent(KEYSYM[name], None, pyatspi.KEY_SYM)
    time.sleep(0.3)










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
    """The notes and questions that follow a command are answered Yes (or OK), one after another."""
    for _ in range(5):
        time.sleep(1)
        boxes = [top for top in (app_node(proc) or []) if top is not None and showing(top) and
                 top.getRoleName() in ("dialog", "alert") and top.name not in keep]
        if not boxes:
            return
        for answer in ("Yes", "OK"):
            if find(boxes[0], "push button", answer, timeout=1):
                log(f"'{boxes[0].name}': {answer}")
                close_dialog(proc, boxes[0], answer)
                break


def close_dialog(proc, dialog, button):
    """Presses the dialog's button and waits until it has gone (a click before that goes nowhere)."""
    press(dialog, button)
    end = time.time() + 10
    while showing(dialog) and time.time() < end:
        time.sleep(0.2)
    time.sleep(0.3)


def scroll_value(bar):
    return int(bar.queryValue().currentValue)


def row_height(area, page):
    """Rows are as high as the list's font: a page of them fills the list but for less than a row."""
    return area.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height / page


def main():
    if not os.path.exists("/usr/lib/news/bin/innd"):
        log("INN is not installed (scripts/packages/test.txt installs it): skipped")
        sys.exit(77)
    a, b = NewsServer(), NewsServer()
    try:
        prepare(a, b)
        journey(a)
    finally:
        a.stop()
        b.stop()
    log("1 passed, 0 failed")


def journey(server):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    proc = subprocess.Popen([QUORVEL, "--data-dir", DATA], env=env)
    frame = wait_window(proc, "Quorvel", roles=("frame", "window"))
    log("frame up")

    # The groups window: select the group's row, then Articles.
    groups = groups_window_row(frame, GROUP)
    press(groups, "Articles")
    articles = child_window(frame, GROUP)
    log("articles window open")
    check_names(articles, "articles window")
    status = find(articles, "text", "Status")
    if status is None:
        fail("no status line in the articles window")
    total = ARTICLES + 5
    if not wait_text(status, lambda t: f"{total} Total Articles" in t):
        fail(f"status line reads '{text_of(status)}'")
    for label in ("OK", "Fetch", "Delete", "Show Deleted", "Mark", "Post", "Decode", "Read", "Query", "UnDelete",
                  "UnExpire", "Save", "Kill Posts", "Manual", "Cancel Post", "Parts"):
        if find(articles, "push button", label, timeout=1) is None:
            fail(f"no button '{label}' in the articles window")

    # Paging with the keys, the scroll bar following row by row.
    area = node_named(articles, "Articles", ("list",))
    bar = node_named(articles, "Vertical scroll bar", ("scroll bar",))
    if area is None or bar is None:
        fail(f"no list or scroll bar: {[(n.getRoleName(), n.name) for n in walk(articles)][:60]}")
    click(area, dy=4)  # gives the list the keyboard
    maximum = int(bar.queryValue().maximumValue)
    if maximum <= 0 or maximum >= total:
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
    height = row_height(area, page)

    def select(row_number, shift=False):
        if shift:
            pyatspi.Registry.generateKeyboardEvent(SHIFT_KEYCODE, None, pyatspi.KEY_PRESS)
        click(area, dy=int((row_number + 0.5) * height))
        if shift:
            pyatspi.Registry.generateKeyboardEvent(SHIFT_KEYCODE, None, pyatspi.KEY_RELEASE)
            time.sleep(0.3)
        # The list's description is the row a screen reader reads: the one clicked.
        end = time.time() + 5
        while ROW_SUBJECTS[row_number] not in area.description and time.time() < end:
            time.sleep(0.2)
        if ROW_SUBJECTS[row_number] not in area.description:
            fail(f"row {row_number} clicked, the list reads '{area.description}'")
        # The list's items are its rows: the one clicked is named and selected.
        item = area.getChildAtIndex(row_number)
        if item is None or ROW_SUBJECTS[row_number] not in item.name or \
                not item.getState().contains(pyatspi.STATE_SELECTED):
            fail(f"row {row_number} clicked, its item is {item and (item.name, item.getState().getStates())}")

    def selected(count):
        if not wait_text(status, lambda t: f"{count} Selected" in t):
            fail(f"{count} selected expected: '{text_of(status)}'")

    def queried(field):
        """A field of the selected article's Query Article dialog."""
        press(articles, "Query")
        query = wait_window(proc, "Query Article")
        check_names(query, "Query Article")
        value = text_of(find(query, "text", field))
        close_dialog(proc, query, "OK")
        return value

    # The row that both servers carry is one article: Query names both.
    select(ROW_COMMON)
    selected(1)
    if queried("Servers") != "60000000":
        fail("Query does not name both servers")

    # Mark, Delete, Show Deleted and UnDelete on it.
    press(articles, "Mark")
    if not int(queried("Flags"), 16) & 0x00400000:
        fail("Mark did not mark the article")
    press(articles, "Delete")
    if not wait_text(status, lambda t: "1 Deleted" in t):
        fail(f"Delete: '{text_of(status)}'")
    press(articles, "Show Deleted")
    find(articles, "push button", "Hide Deleted") or fail("Show Deleted does not read Hide Deleted")
    select(ROW_COMMON)
    press(articles, "UnDelete")
    if not wait_text(status, lambda t: "Deleted" not in t):
        fail(f"UnDelete: '{text_of(status)}'")
    press(articles, "Hide Deleted")
    log("marked, deleted, shown and undeleted")

    # Fetch, then Save the text with no headers into a file named in the dialog.
    select(ROW_COMMON)
    press(articles, "Fetch")
    answer_notes(proc, ())
    if not wait_text(status, lambda t: "1 Fetched" in t, timeout=30):
        fail(f"Fetch: '{text_of(status)}'")
    saved = os.path.join(DATA, "saved.txt")
    press(articles, "Save")
    dialog = wait_window(proc, "Save 1 Article")
    check_names(dialog, "Save Articles")
    find(dialog, "text", "File Name").queryEditableText().setTextContents(saved)
    press(dialog, "Save No Headers", role="radio button")
    press(dialog, "OK")
    answer_notes(proc, ())
    if not os.path.exists(saved) or open(saved, "rb").read() != b"line one\r\nline two\r\n":
        fail(f"the saved file holds {open(saved, 'rb').read() if os.path.exists(saved) else 'nothing'}")
    log("fetched and saved an article")

    # Decode both parts of the binary: the first Decode fetches, the second writes the file.
    select(ROW_PART1)
    select(ROW_PART2, shift=True)
    selected(2)
    press(articles, "Decode")
    answer_notes(proc, ())
    if not wait_text(status, lambda t: "3 Fetched" in t, timeout=30):
        fail(f"Decode's fetch: '{text_of(status)}'")
    press(articles, "Decode")
    decoded = None
    end = time.time() + 30
    while decoded is None and time.time() < end:
        for where, _, names in os.walk(DATA):
            if "pic.bin" in names and open(os.path.join(where, "pic.bin"), "rb").read() == BINARY:
                decoded = os.path.join(where, "pic.bin")
        time.sleep(0.3)
    if decoded is None:
        fail("Decode wrote no pic.bin with the posted bytes")
    log(f"decoded a two-part binary to {os.path.relpath(decoded, DATA)}")

    # Cancel Post on the user's own post: the server no longer has it.
    select(ROW_MINE)
    selected(1)
    press(articles, "Cancel Post")
    answer_notes(proc, ())
    end = time.time() + 30
    while server.has("<mine@example.org>") and time.time() < end:
        time.sleep(0.5)
    if server.has("<mine@example.org>"):
        fail("the own post is still on the server after Cancel Post")
    if not server.has("<common@example.org>"):
        fail("another post went with the cancel")
    log("cancelled the own post on the server")

    # Read an article without its body: Yes to the fetch, then Read shows it.
    select(ROW_READ)
    selected(1)
    press(articles, "Read")
    answer_notes(proc, ())
    if not wait_text(status, lambda t: "4 Fetched" in t, timeout=30):
        fail(f"the article was not fetched: '{text_of(status)}'")
    press(articles, "Read")
    reading = child_window(frame, READ_SUBJECT)
    check_names(reading, "reading view")
    if not any(n.getRoleName() == "text" and READ_BODY in text_of(n) for n in walk(reading)):
        fail("the reading view does not show the body")
    # OK closes it and the articles window is in front again: a click there selects.
    press(reading, "OK")
    end = time.time() + 10
    while showing(reading) and time.time() < end:
        time.sleep(0.2)
    time.sleep(0.5)
    select(ROW_COMMON)
    select(ROW_READ)
    log("fetched and read an article in the reading view")

    # Kill Posts on the article read: a rule for its subject goes into the
    # kill file; the Kill/Watch File from the menu lists it, and the rule is
    # edited there (disabled).
    press(articles, "Kill Posts")
    rule = wait_window(proc, "Kill selected Posts")
    check_names(rule, "Kill selected Posts")
    ensure_checked(rule, "Subject:", True)
    for choice in ("Mark", "Exact Match"):
        press(rule, choice, role="radio button")
    press(rule, "Add to KillFile")
    answer_notes(proc, ("Kill selected Posts",))
    bar_menu = next((n for n in walk(frame) if n.getRoleName() == "menu bar"), None)
    if bar_menu is None:
        fail("no menu bar")
    press(bar_menu, "KillFile", role="menu item")
    killfile = wait_window(proc, "Kill/Watch File")
    check_names(killfile, "Kill/Watch File")
    rules = find(killfile, "list item", None, match=lambda n: READ_SUBJECT in n.name)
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
    file_exit(proc, bar_menu)
    # The kill file keeps the edited rule: disabled, marking, on the subject.
    rules = [line.split("\t") for line in cli("kill").splitlines() if READ_SUBJECT in line]
    if len(rules) != 1 or rules[0][1].strip() != "N" or rules[0][5] != "mark":
        fail(f"the kill file holds: {rules}")
    expect_named()


main()
