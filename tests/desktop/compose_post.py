"""The real quorvel against a real INN, driven over AT-SPI as a screen reader
or a GUI robot sees it: the outbox window's Post opens the address envelope
and the composing window; the user writes a new post to a group and saves
it, so it waits in the outbox as a draft; a click on its line and Edit open
it again, more text and Post send it (the program goes online by itself);
the outbox line shows it sent to the server, and the server holds it with
its subject, its text and the Message-ID the outbox keeps. File > Exit ends
the program. Run by run.sh inside a virtual display and a D-Bus session with
the accessibility bus; INN is started here on a free loopback port."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_helpers import (check_names, child_window, configure, expect_named, fail, file_exit, find, free_port, log,
                           groups_window_row, node_named, press, quorvel_cli, text_of, type_into, wait_text, wait_window, walk)

QUORVEL = sys.argv[1]
DATA = sys.argv[2]
INN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "inn.sh")
# The news user runs the server: its directory is one it can reach.
INN_DIR = tempfile.mkdtemp(prefix="quorvel-desktop-inn-")
os.chmod(INN_DIR, 0o755)
GROUP = "alt.test"
SUBJECT = "Greetings from the composing window"
BODY = "Written under a virtual display,"
MORE = "then saved, edited and sent through the outbox."


def cli(*words):
    return quorvel_cli(QUORVEL, DATA, *words)




def start_inn():
    if not os.path.exists("/usr/lib/news/bin/innd"):
        fail("INN is not installed (scripts/packages/test-peers.txt installs it)")
    port = free_port()
    started = subprocess.run([INN_SH, "start", INN_DIR, str(port), GROUP], capture_output=True, text=True,
                             timeout=120)
    if started.returncode != 0:
        fail(f"INN did not start: {started.stderr.strip()}")
    log(f"INN on port {port}")
    return port


def stop_inn():
    subprocess.run([INN_SH, "stop", INN_DIR], capture_output=True, timeout=60)
    shutil.rmtree(INN_DIR, ignore_errors=True)


class Reader:
    """A plain NNTP reader of the server's own, to see what arrived."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rb")
        self.status()

    def status(self):
        return self.file.readline().decode("utf-8", "replace").rstrip("\r\n")

    def command(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.status()

    def lines(self):
        out = []
        while True:
            line = self.file.readline().decode("utf-8", "replace").rstrip("\r\n")
            if line == ".":
                return out
            out.append(line[1:] if line.startswith("..") else line)

    def close(self):
        self.command("QUIT")
        self.sock.close()


def posted_articles(port):
    """(subject, message-id) of every article in the group."""
    reader = Reader(port)
    group = reader.command(f"GROUP {GROUP}").split()
    found = []
    if group[0] == "211" and int(group[1]) > 0:
        if reader.command(f"XOVER {group[2]}-{group[3]}").startswith("224"):
            found = [(f[1], f[4]) for f in (line.split("\t") for line in reader.lines()) if len(f) > 4]
    reader.close()
    return found


def article(port, message_id):
    reader = Reader(port)
    answer = reader.command(f"ARTICLE {message_id}")
    text = reader.lines() if answer.startswith("220") else []
    reader.close()
    return answer, text


def prepare(port):
    """A configured data directory with the server (posting allowed) and the group."""
    configure(QUORVEL, DATA)
    cli("config", "set", "SmtpServer", "localhost")
    cli("server", "add", f"127.0.0.1:{port}", "--flag", "post-here")
    cli("group", "add", GROUP)
    cli("group", "defaults", "--set", "FromAddress=reader@example.org", "--set", "PosterName=A Reader")


def outbox_rows(outbox):
    """The outbox list's lines, each as its cells (nodes), as many as the list has column titles."""
    columns = 0
    cells = []
    for node in walk(outbox):
        try:
            role = node.getRoleName()
        except Exception:
            continue
        if role == "table column header":
            columns += 1
        elif role == "table cell":
            cells.append(node)
    if not columns:
        return []
    return [cells[i:i + columns] for i in range(0, len(cells) - columns + 1, columns)]


def wait_line(outbox, wanted, timeout=30.0):
    """The line of the post once `wanted` holds for its cells' texts."""
    end = time.time() + timeout
    texts = []
    while time.time() < end:
        for row in outbox_rows(outbox):
            texts = [cell.name for cell in row]
            if SUBJECT in texts and wanted(texts):
                return row
        time.sleep(0.5)
    fail(f"the outbox shows {[[c.name for c in r] for r in outbox_rows(outbox)]}")


def select_line(row):
    """Selects the line as a screen reader does, through the list's selection."""
    cell = row[0]
    table = cell.parent.queryTable()
    table.addRowSelection(table.getRowAtIndex(cell.getIndexInParent()))
    end = time.time() + 5
    while time.time() < end:
        if cell.getState().contains(pyatspi.STATE_SELECTED):
            return
        time.sleep(0.2)
    fail(f"the line {[c.name for c in row]} is not selected")


def edit_text(editor, text):
    """Types `text` at the end of the editor's text."""
    at = len(text_of(editor))
    editor.queryEditableText().insertText(at, text, len(text))
    if text not in text_of(editor):
        fail("the typed text is not in the editor")


def main():
    try:
        session(start_inn())
    finally:
        stop_inn()


def session(port):
    prepare(port)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    proc = subprocess.Popen([QUORVEL, "--data-dir", DATA], env=env)
    frame = wait_window(proc, "Quorvel", roles=("frame", "window"))
    log("frame up")
    bar = next((n for n in walk(frame) if n.getRoleName() == "menu bar"), None)
    if bar is None:
        fail("no menu bar")

    # The outbox window, and its Post: the envelope first.
    press(bar, "OutBox", role="menu item")
    outbox = child_window(frame, "Outbox posts and EMail")
    check_names(outbox, "outbox window")
    press(outbox, "Post")
    envelope = wait_window(proc, "Address envelope of new post")
    check_names(envelope, "Address envelope of new post")
    type_into(envelope, "Subject:", SUBJECT)
    type_into(envelope, "Newsgroups:", GROUP)
    press(envelope, "OK")

    # The composing window with the header block; the text goes below it.
    compose = child_window(frame, "Post New Article")
    check_names(compose, "composing window")
    editor = find(compose, "text", "Article text")
    if editor is None:
        fail("no editor in the composing window")
    written = text_of(editor)
    for line in (f"Newsgroups: {GROUP}", f"Subject: {SUBJECT}", "From: \"A Reader\" <reader@example.org>"):
        if line not in written:
            fail(f"the header block lacks '{line}': {written!r}")
    edit_text(editor, BODY + "\n")
    log("post written in the composing window")
    press(compose, "Save")

    # A draft in the outbox: no destination tried, marked I.
    draft = wait_line(outbox, lambda t: "I" in t[1])
    log(f"saved as a draft: {[c.name for c in draft]}")

    # Its line chosen, Edit: the text comes back; more of it, and Post.
    select_line(draft)
    press(outbox, "Edit")
    edit = child_window(frame, f"(DRAFT) - {SUBJECT}")
    check_names(edit, "composing window (edit)")
    editor = find(edit, "text", "Article text")
    if editor is None or BODY not in text_of(editor):
        fail("the draft's text is not in the editing window")
    edit_text(editor, MORE + "\n")
    press(edit, "Post")
    sent = wait_line(outbox, lambda t: t[0] == "-A" and "X" in t[1] and "I" not in t[1], timeout=60)
    log(f"sent through the outbox: {[c.name for c in sent]}")
    if len(posted_articles(port)) != 1:
        fail(f"the server holds {posted_articles(port)}")

    # Get Headers in the groups window brings the post in as an article.
    groups = groups_window_row(frame, GROUP)
    press(groups, "Get Headers")
    press(groups, "Articles")
    articles = child_window(frame, GROUP)
    status = find(articles, "text", "Status")
    if status is None or not wait_text(status, lambda t: "1 Total Articles" in t, timeout=30):
        fail(f"after Get Headers the articles window reads '{status and text_of(status)}'")
    listed = node_named(articles, "Articles", ("list",))
    if listed is None or listed.childCount < 1 or SUBJECT not in listed.getChildAtIndex(0).name:
        fail(f"the post is not listed: {listed and [listed.getChildAtIndex(i).name for i in range(listed.childCount)]}")
    log("Get Headers brought the post in")

    # File > Exit, and Yes to the question whether to disconnect.
    file_exit(proc, bar)

    # The server holds the post under the id the outbox keeps.
    ids = [mid for subject, mid in posted_articles(port) if subject == SUBJECT]
    if len(ids) != 1:
        fail(f"the server holds {len(ids)} posts with the subject")
    item = cli("outbox").splitlines()
    line = next((l for l in item if SUBJECT in l), None)
    if line is None:
        fail(f"the outbox lists {item}")
    query = cli("outbox", "query", line.split()[0])
    if ids[0] not in query:
        fail(f"the server's id {ids[0]} is not the outbox's: {query}")
    answer, text = article(port, ids[0])
    if not answer.startswith("220"):
        fail(f"ARTICLE {ids[0]}: {answer}")
    head = text[:text.index("")]
    body = text[text.index("") + 1:]
    for wanted in (f"Newsgroups: {GROUP}", f"Subject: {SUBJECT}", "From: \"A Reader\" <reader@example.org>"):
        if wanted not in head:
            fail(f"the article's head lacks '{wanted}': {head}")
    if BODY not in body or MORE not in body:
        fail(f"the article's body is {body}")
    log(f"on the server: {ids[0]}")

    expect_named()
    log("1 passed, 0 failed")


main()
