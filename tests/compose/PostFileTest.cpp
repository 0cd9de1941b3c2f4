// The post-file writer, read back by independent readers: Python's email
// package for the MIME structure, sharutils' uudecode and uudeview for UU
// and XX, sabyenc and this project's decoder for multi-part yEnc.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <random>

#include "compose/PostFile.h"
#include "tests/support/CliProcess.h"
#include "tests/support/DataDirFixture.h"
#include "tests/support/FileBytes.h"

namespace {

// Stands in for the outbox and keeps the entries the writer passes, so a test can compare them
// with the file on disk. New and replaced entries go into separate lists, which shows which of the
// two calls was made. Neither call fails here.
class RecordingOutbox : public PostOutbox {
public:
  std::uint32_t AddItem(const OutboxEntry& e) override {
    added.push_back(e);
    // The ids are a running count, 1 for the first entry, so none of them is 0.
    return static_cast<std::uint32_t>(added.size());
  }
  bool ReplaceItem(const OutboxEntry& e, bool sendNow) override {
    replaced.push_back(e);
    replacedSendNow = sendNow;
    return true;
  }
  std::vector<OutboxEntry> added, replaced;
  bool replacedSendNow = false;
};

// Reads a post file the way a mail reader does and prints what it found.
const char* const kEmailReader = R"(
import email, email.policy, json, sys
raw = open(sys.argv[1], 'rb').read()
first, rest = raw.split(b'\r\n', 1)
assert first.startswith(b'IHAVE <'), first
msg = email.message_from_bytes(rest, policy=email.policy.default)
defects = [str(d) for part in msg.walk() for d in part.defects]
parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    entry = {'type': part.get_content_type(), 'charset': part.get_content_charset(),
             'cte': part.get('Content-Transfer-Encoding'), 'filename': part.get_filename(),
             'flowed': part.get_param('format') == 'flowed'}
    payload = part.get_payload(decode=True) or b''
    if part.get_filename():
        open(sys.argv[2], 'wb').write(payload)
        entry['size'] = len(payload)
    else:
        entry['text'] = payload.decode(part.get_content_charset() or 'ascii')
    parts.append(entry)
body = rest.split(b'\r\n\r\n', 1)[1] if b'\r\n\r\n' in rest else b''
lines = body.count(b'\r\n')
print(json.dumps({'defects': defects, 'type': msg.get_content_type(), 'parts': parts, 'subject': str(msg['subject']),
                  'from': str(msg['from']), 'lines': msg['lines'], 'counted': lines,
                  'posting_host': msg['nntp-posting-host'], 'boundary': msg.get_boundary()}))
)";

// Gives each test its own data directory with a FILES folder for the posts and the reader script
// beside it. gtest builds a new fixture object per test, so the file numbers start at 1 again and
// the recorded outbox entries start empty.
class PostFileTest : public DataDirFixture {
protected:
  void SetUp() override {
    DataDirFixture::SetUp();
    files = DataDir() + "/FILES";
    QDir().mkpath(QString::fromStdString(files));
    WriteAll(QString::fromStdString(DataDir() + "/reader.py"), kEmailReader);
  }

  // A request with the fields the tests have in common; they change the rest afterwards. The text
  // holds the headers, an empty line and the body, as typed. The Message-ID set here is the one
  // used when the typed headers have none.
  PostFileRequest Request(const std::string& text) {
    PostFileRequest r;
    r.text = text;
    r.filesDirectory = files;
    // Counted up before use, so the first request of a test has number 1 and its file is
    // F0000001.OUT.
    r.fileNumber = ++number;
    r.messageId = "<window@host.example>";
    r.entry.destinations = 0x40000000u;
    r.entry.flags = kPostHasNewsgroups | kPostSubmitted;
    return r;
  }

  // The C++ standard fixes the output of mt19937 for a given seed, so a name, size and seed give
  // the same file on every run and a failure can be repeated. Each byte is the low 8 bits of one
  // generated number.
  std::string WriteRandom(const std::string& name, std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray bytes(static_cast<int>(size), '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    const std::string path = DataDir() + "/" + name;
    WriteAll(QString::fromStdString(path), bytes);
    return path;
  }

  // Python's reading of a post file: its JSON line; the attachment's bytes in `attachment`.
  std::string Read(const std::string& path, QByteArray* attachment = nullptr) {
    QProcess p;
    const QString out = QString::fromStdString(DataDir() + "/payload.bin");
    // A payload left by an earlier call would otherwise pass for this one's if the reader wrote
    // none.
    QFile::remove(out);
    p.start("/usr/bin/python3", {QString::fromStdString(DataDir() + "/reader.py"), QString::fromStdString(path), out});
    EXPECT_TRUE(p.waitForFinished(60000));
    const std::string result = p.readAllStandardOutput().toStdString();
    // The reader asserts that the file starts with the IHAVE line, and it decodes the text parts
    // strictly; either going wrong ends it with a non-zero code, and its message is shown here.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    if (attachment) *attachment = ReadAll(out);
    return result;
  }

  std::string files;
  long number = 0;
  RecordingOutbox outbox;
};

// The name and subject are not ASCII, so they have to be encoded. The Lines and NNTP-Posting-Host
// values are typed in on purpose: the writer has to replace the first with its own count and leave
// out the second.
const std::string kHeaders = "From: Jörg <me@host.example>\nNewsgroups: misc.test\nSubject: Grüße\nLines: 99\n"
                             "NNTP-Posting-Host: typed.example\n\n";

// Base 64 works in groups of 3 bytes, so sizes 0 to 3 cover the empty file and each kind of
// padding. The large one, 1048576 = 3 * 349525 + 1, ends in a group of a single byte after many
// lines.
TEST_F(PostFileTest, AttachmentsOfEverySizeComeBackByteIdentical) {
  WriteAll(QString::fromStdString(DataDir() + "/sig.txt"), "Jörg\nhttps://host.example\n");
  for (std::size_t size : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 1048576u}) {
    // The size is also the seed, so the contents differ between sizes and do not just grow longer.
    const std::string path = WriteRandom("data.bin", size, static_cast<unsigned>(size));
    PostFileRequest r = Request(kHeaders + "Hällo, the text.\n");
    r.signaturePath = DataDir() + "/sig.txt";
    r.attachment = {true, path, AttachEncoding::Base64, false};
    const PostFileResult w = WritePostFile(r, &outbox, true);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.paths.size(), 1u);
    // The name has seven digits. The eight sizes use the numbers 1 to 8, so six zeros and one
    // digit are enough here.
    EXPECT_EQ(w.paths[0], files + "/F000000" + std::to_string(number) + ".OUT");
    // The file must not be left under its .TMP name once the post exists as .OUT.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(files + "/F000000" + std::to_string(number) + ".TMP")));
    QByteArray payload;
    const std::string json = Read(w.paths[0], &payload);
    EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
    EXPECT_NE(json.find("\"type\": \"multipart/mixed\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"subject\": \"Gr\\u00fc\\u00dfe\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"charset\": \"utf-8\", \"cte\": \"8bit\""), std::string::npos) << json;
    // The signature ends the text part.
    EXPECT_NE(json.find("\"text\": \"H\\u00e4llo, the text.\\r\\n-- \\r\\nJ\\u00f6rg\\r\\nhttps://host.example\\r\\n\""),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"filename\": \"data.bin\""), std::string::npos) << json;
    EXPECT_EQ(payload, ReadAll(QString::fromStdString(path))) << size;
    EXPECT_NE(json.find("\"posting_host\": null"), std::string::npos) << json;
    // The Lines header is the exact count of body lines.
    const std::size_t l = json.find("\"lines\": \"");
    // The first search string is 10 characters long and the second 11, so the offsets below land
    // on the first digit of each number. The header value is a JSON string and has an opening
    // quote; the reader's count is a plain number. A missing header would print null, and the
    // assert catches that.
    const std::size_t c = json.find("\"counted\": ");
    ASSERT_NE(l, std::string::npos);
    EXPECT_EQ(std::stoi(json.substr(l + 10)), std::stoi(json.substr(c + 11))) << json;
    ASSERT_FALSE(outbox.added.empty());
    const OutboxEntry& e = outbox.added.back();
    EXPECT_EQ(e.fileNumber, static_cast<std::uint32_t>(number));
    // The typed headers have no Message-ID, so the one from the request is used.
    EXPECT_EQ(e.messageId, "<window@host.example>");
    // The outbox gets the subject as readable text, not in the encoded form that stands in the
    // file.
    EXPECT_EQ(e.subject, "Grüße");
    EXPECT_EQ(e.destination, "misc.test");
    // The size covers the whole file, with the IHAVE line and the headers.
    EXPECT_EQ(e.bytes, static_cast<std::uint32_t>(QFileInfo(QString::fromStdString(w.paths[0])).size()));
    EXPECT_EQ(static_cast<int>(e.lines), std::stoi(json.substr(c + 11)));
  }
}

TEST_F(PostFileTest, TextOnlyPostsDeclareWhatTheyCarry) {
  // Plain ASCII: no MIME headers at all.
  PostFileResult w = WritePostFile(Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nplain\n"),
                                   &outbox, true);
  ASSERT_TRUE(w.ok);
  std::string file = ReadAll(QString::fromStdString(w.paths[0])).toStdString();
  EXPECT_EQ(file.find("MIME-Version"), std::string::npos);
  // The Lines header was not typed; the writer adds it as the last header, and the one body line
  // makes it 1.
  EXPECT_NE(file.find("\r\nLines: 1\r\n\r\nplain\r\n"), std::string::npos) << file;
  // UTF-8 text: declared UTF-8 and 8bit.
  w = WritePostFile(Request(kHeaders + "Grüße\n"), &outbox, true);
  std::string json = Read(w.paths[0]);
  EXPECT_NE(json.find("\"type\": \"text/plain\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"charset\": \"utf-8\", \"cte\": \"8bit\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
  // A long line is wrapped as format=flowed; a line beyond the wire's limit goes as Base 64.
  PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\n" +
                              std::string(50, 'a') + " " + std::string(50, 'b') + "\n" + std::string(2000, 'c') + "\n");
  // The first line has 50 + 1 + 50 = 101 characters and can be broken at its space to fit 76
  // columns. The second has 2000 and no space, so wrapping cannot shorten it and the text has to
  // go as Base 64. Both facts hold for the same text part, so it is marked as flowed and as base64
  // at once.
  r.wrapColumn = 76;
  w = WritePostFile(r, &outbox, true);
  json = Read(w.paths[0]);
  EXPECT_NE(json.find("\"flowed\": true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"cte\": \"base64\""), std::string::npos) << json;
  EXPECT_NE(json.find(std::string(2000, 'c')), std::string::npos);  // nothing cut
  file = ReadAll(QString::fromStdString(w.paths[0])).toStdString();
  // Walks from one CRLF to the next. The length end - at leaves out the CRLF, which is how mail
  // and news count the limit of 998.
  for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 998u);
}

TEST_F(PostFileTest, HeadersAreEncodedFoldedAndTheNoticeAdded) {
  std::string refs;
  // The first 10 references take 20 characters each with their space and the other 20 take 21, 620
  // in all, so the header cannot stay on one line and has to be folded several times.
  for (int i = 0; i < 30; ++i) refs += " <ref" + std::to_string(i) + "@host.example>";
  PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nTo: you@host.example\nSubject: s\n"
                              "References:" + refs + "\nMessage-ID: <typed@host.example>\n\nbody\n");
  // Both kinds of recipient are flagged, which is what brings in the notice above the body.
  r.entry.flags = kPostHasEmail | kPostHasNewsgroups | kPostSubmitted;
  const PostFileResult w = WritePostFile(r, &outbox, true);
  ASSERT_TRUE(w.ok);
  const std::string file = ReadAll(QString::fromStdString(w.paths[0])).toStdString();
  EXPECT_EQ(file.compare(0, 28, "IHAVE <typed@host.example>\r\n"), 0);
  // The loop stops at the empty line, where end equals at, so the limit of 78 is applied to the
  // headers and not to the body.
  for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos && end != at; at = end + 2)
    EXPECT_LE(end - at, 78u);
  EXPECT_NE(file.find("\r\n\r\n    [ E-Mailed and Posted ]\r\n\r\nbody\r\n"), std::string::npos) << file;
  EXPECT_EQ(outbox.added.back().destination, "misc.test");
  EXPECT_EQ(outbox.added.back().messageId, "<typed@host.example>");
  const std::string json = Read(w.paths[0]);
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
}

// The lines from "begin" to "end", LF ended.
std::string BeginToEnd(const QByteArray& file) {
  // Both files are cut down to the same stretch so that they can be compared as strings: the
  // headers around it differ, and so may the line ends. The begin line stays in, so the mode and
  // the file name have to match too.
  std::string text = file.toStdString(), out;
  const std::size_t begin = text.find("begin 644 ");
  const std::size_t end = text.find("\nend", begin);
  // An empty result means that a marker was not found; the caller asserts on it for the other
  // encoder's output, so two empty strings cannot count as a match.
  if (begin == std::string::npos || end == std::string::npos) return out;
  // The 4 is the length of "\nend", so the text stops right after the word and leaves out the line
  // end behind it.
  for (char c : text.substr(begin, end + 4 - begin))
    if (c != '\r') out += c;
  return out;
}

TEST_F(PostFileTest, UuAndXxInTheBodyMatchIndependentCoders) {
  for (AttachEncoding e : {AttachEncoding::Uu, AttachEncoding::Xx}) {
    // A full UU or XX line carries 45 bytes: 44 stays one short line, 45 fills it and 46 starts a
    // second line with one byte. The last size gives 2222 full lines and one of 10 bytes.
    for (std::size_t size : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 100000u}) {
      const std::string path = WriteRandom("blob.dat", size, static_cast<unsigned>(size) + 7);
      PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\ntext\n");
      r.attachment = {true, path, e, false};
      const PostFileResult w = WritePostFile(r, &outbox, true);
      ASSERT_TRUE(w.ok);
      QProcess p;
      // The encoder below is given the bare name blob.dat, and that name ends up in its begin
      // line.
      p.setWorkingDirectory(QString::fromStdString(DataDir()));
      if (e == AttachEncoding::Uu) {
        // sharutils decodes it.
        const QString out = QString::fromStdString(DataDir() + "/decoded.dat");
        // Without this, the output of the previous size could be taken for this one's.
        QFile::remove(out);
        p.start("uudecode", {"-o", out, QString::fromStdString(w.paths[0])});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(ReadAll(out), ReadAll(QString::fromStdString(path))) << size << p.readAllStandardError().toStdString();
      } else {
        // uudeview's encoder writes the same lines (its decoder misreads a
        // lone short XX line, so the encoders are compared).
        p.start("uuenview", {"-x", "blob.dat"});
        ASSERT_TRUE(p.waitForFinished(30000));
        const std::string theirs = BeginToEnd(p.readAllStandardOutput());
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(BeginToEnd(ReadAll(QString::fromStdString(w.paths[0]))), theirs) << size;
      }
    }
  }
}

// A text attachment goes as it is while its lines fit the wire, and turns to Base 64 when one does
// not. In both cases the decoded bytes have to equal the file's.
TEST_F(PostFileTest, TextAttachmentsAndTheirLongLines) {
  WriteAll(QString::fromStdString(DataDir() + "/notes.txt"), "line one\r\nline two\r\n");
  PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\n");
  r.attachment = {true, DataDir() + "/notes.txt", AttachEncoding::Text, true};
  PostFileResult w = WritePostFile(r, &outbox, true);
  ASSERT_TRUE(w.ok);
  QByteArray payload;
  std::string json = Read(w.paths[0], &payload);
  EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
  // An empty body has no text part: one part, the attachment.
  EXPECT_EQ(json.find("\"text\""), std::string::npos) << json;
  EXPECT_EQ(payload, QByteArray("line one\r\nline two\r\n"));
  // Lines too long for the wire: Base 64, byte-identical.
  const QByteArray longText = QByteArray(3000, 'x') + "\n";
  // The line is 3000 characters long and ends in a bare LF. Sent as plain text it would need CRLF,
  // so an equal payload also shows that the line end was left alone.
  WriteAll(QString::fromStdString(DataDir() + "/wide.txt"), longText);
  r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nsee\n");
  r.attachment = {true, DataDir() + "/wide.txt", AttachEncoding::Text, false};
  w = WritePostFile(r, &outbox, true);
  ASSERT_TRUE(w.ok);
  json = Read(w.paths[0], &payload);
  EXPECT_NE(json.find("\"cte\": \"base64\""), std::string::npos) << json;
  EXPECT_EQ(payload, longText);
}

TEST_F(PostFileTest, FailuresLeaveNoItem) {
  PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nx\n");
  r.attachment = {true, DataDir() + "/missing.bin", AttachEncoding::Uu, false};
  // The failed call must leave this count unchanged, since an entry without its file could not be
  // sent.
  const std::size_t before = outbox.added.size();
  PostFileResult w = WritePostFile(r, &outbox, true);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(outbox.added.size(), before);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(files + "/F0000001.OUT")));
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_NE(ui.host.asked.back().text.find("Unable to open attachment"), std::string::npos);
  // A missing signature is reported and the post goes without it.
  r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nx\n");
  r.signaturePath = DataDir() + "/nosig.txt";
  w = WritePostFile(r, &outbox, true);
  EXPECT_TRUE(w.ok);
  EXPECT_NE(ui.host.asked.back().text.find("Unable to open signature file"), std::string::npos);
  // Editing an outbox item replaces it and adds no signature.
  WriteAll(QString::fromStdString(DataDir() + "/sig.txt"), "sig\n");
  r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nx\n");
  r.signaturePath = DataDir() + "/sig.txt";
  r.editsOutboxItem = true;
  // The id goes with the entry to ReplaceItem(), which is how the outbox knows the item to
  // replace.
  r.entry.id = 42;
  w = WritePostFile(r, &outbox, true);
  ASSERT_TRUE(w.ok);
  ASSERT_EQ(outbox.replaced.size(), 1u);
  EXPECT_EQ(outbox.replaced[0].id, 42u);
  // The flag starts as false, so it is true only if ReplaceItem() was called with it.
  EXPECT_TRUE(outbox.replacedSendNow);
  EXPECT_EQ(ReadAll(QString::fromStdString(w.paths[0])).indexOf("sig"), -1);
}

TEST_F(PostFileTest, LongSignaturesAreNoted) {
  // Six lines are accepted silently and seven bring up one note. Two empty lines are added at the
  // end of the file and must not count: the shorter signature has 8 line ends and still gets no
  // note.
  for (int lines : {6, 7}) {
    std::string sig;
    for (int i = 0; i < lines; ++i) sig += "line\n";
    WriteAll(QString::fromStdString(DataDir() + "/sig.txt"), QByteArray::fromStdString(sig + "\n\n"));
    ui.host.asked.clear();
    PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: s\n\nx\n");
    r.signaturePath = DataDir() + "/sig.txt";
    ASSERT_TRUE(WritePostFile(r, &outbox, true).ok);
    EXPECT_EQ(ui.host.asked.size(), lines > 6 ? 1u : 0u) << lines;
  }
}

// Three programs have to agree on the parts: the writer, sabyenc and the project's own command
// line decoder. Two decoders are used so that a mistake shared by the project's writer and decoder
// would still show up.
TEST_F(PostFileTest, MultiPartYencComesBackThroughSabyencAndTheProjectDecoder) {
  const std::size_t size = 300000;
  const std::string path = WriteRandom("video.mkv", size, 99);
  PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: My holiday\n"
                              "Message-ID: <yenc@host.example>\n\nThe video.\n");
  r.attachment = {true, path, AttachEncoding::Yenc, false};
  // 300000 bytes in parts of 100000 come out even at three; a fourth, empty part must not appear.
  r.yencPartSize = 100000;
  long next = 100;
  // Hands out 100, 101 and so on for the articles after the first. It refers to the local counter,
  // which therefore has to live until WritePostFile() returns.
  r.allocateFileNumber = [&next] { return next++; };
  const PostFileResult w = WritePostFile(r, &outbox, true);
  ASSERT_TRUE(w.ok) << w.error;
  ASSERT_EQ(w.paths.size(), 3u);
  ASSERT_EQ(w.itemIds.size(), 3u);
  EXPECT_EQ(w.entries[0].subject, "My holiday - video.mkv (01/03)");
  EXPECT_EQ(w.entries[2].subject, "My holiday - video.mkv (03/03)");
  // The part number goes into the Message-ID before the @, because each article needs one of its
  // own.
  EXPECT_EQ(w.entries[1].messageId, "<yenc.2of3@host.example>");
  EXPECT_EQ(w.entries[1].fileNumber, 100u);
  for (const auto& p : w.paths) {
    const std::string file = ReadAll(QString::fromStdString(p)).toStdString();
    const std::size_t l = file.find("\r\nLines: ");
    ASSERT_NE(l, std::string::npos);
    const std::string body = file.substr(file.find("\r\n\r\n") + 4);
    std::size_t count = 0;
    // yEnc escapes LF in the data, so each LF in the body is a line end and can be counted as
    // such.
    for (char c : body) count += c == '\n';
    // The search string with its leading CRLF has 9 characters, so l + 9 is the first digit of the
    // header's value.
    EXPECT_EQ(std::stoul(file.substr(l + 9)), count) << p;
  }

  const QString out = QString::fromStdString(DataDir() + "/sab");
  QDir().mkpath(out);
  QProcess sab;
  // The macro is a string literal that the compiler joins with the rest of the path. The script
  // takes the output directory first and then the articles in order, and writes the file under the
  // name found in them.
  QStringList args = {QUORVEL_SOURCE_DIR "/bench/decode_peers/sabyenc_decode.py", out};
  for (const auto& p : w.paths) args << QString::fromStdString(p);
  sab.start("/usr/bin/python3", args);
  ASSERT_TRUE(sab.waitForFinished(60000));
  EXPECT_EQ(sab.exitCode(), 0) << sab.readAllStandardError().toStdString();
  EXPECT_EQ(ReadAll(out + "/video.mkv"), ReadAll(QString::fromStdString(path)));

  CliProcess cli;
  QStringList decode = {"decode", "--mode", "yenc"};
  for (const auto& p : w.paths) decode << QString::fromStdString(p);
  const CliResult d = cli.Run(decode);
  ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
  const std::size_t at = d.out.find("video.mkv");
  ASSERT_NE(at, std::string::npos) << d.out;
  // Takes the output up to the end of the line that names the file. The path is then what stands
  // before the first tab or, when there is no tab, before the first space.
  const std::string decoded = d.out.substr(0, d.out.find('\n', at));
  const std::string decodedPath = decoded.substr(0, decoded.find('\t') == std::string::npos ? decoded.find(' ') : decoded.find('\t'));
  QByteArray found;
  // The printed path may be complete or relative to the program's data directory, so both are
  // tried. If neither exists, found stays empty and the comparison below fails.
  for (const QString& candidate : {QString::fromStdString(decodedPath), cli.Data() + "/" + QString::fromStdString(decodedPath)})
    if (QFile::exists(candidate)) found = ReadAll(candidate);
  EXPECT_EQ(found, ReadAll(QString::fromStdString(path))) << d.out;
}

TEST_F(PostFileTest, TheTextOfAMultiPartPostGoesWhereTheTextPartSettingSays) {
  const std::string path = WriteRandom("pics.zip", 3000, 7);
  struct Case {
    const char* what;
    TextPartMode mode;
    // Used as the part size: the file has 3000 bytes, so 1000 gives three parts and 5000 gives
    // one.
    std::size_t parts;  // 1000-byte parts of the file
    std::vector<std::string> subjects;
    std::vector<std::string> ids;
    int textIn;  // the article holding the text, -1 none
  };
  // An article 0 comes on top of the parts and does not raise their total: four articles are
  // numbered 00 to 03 of 03. With a single part the subject still gets (01/01), but the Message-ID
  // stays as typed.
  const Case cases[] = {
      {"as 0/n", TextPartMode::AsPartZero, 1000,
       {"Holiday - pics.zip (00/03)", "Holiday - pics.zip (01/03)", "Holiday - pics.zip (02/03)",
        "Holiday - pics.zip (03/03)"},
       {"<pics.0of3@host.example>", "<pics.1of3@host.example>", "<pics.2of3@host.example>", "<pics.3of3@host.example>"},
       0},
      {"in 1/n", TextPartMode::InFirstPart, 1000,
       {"Holiday - pics.zip (01/03)", "Holiday - pics.zip (02/03)", "Holiday - pics.zip (03/03)"},
       {"<pics.1of3@host.example>", "<pics.2of3@host.example>", "<pics.3of3@host.example>"}, 0},
      {"not sent", TextPartMode::Left, 1000,
       {"Holiday - pics.zip (01/03)", "Holiday - pics.zip (02/03)", "Holiday - pics.zip (03/03)"},
       {"<pics.1of3@host.example>", "<pics.2of3@host.example>", "<pics.3of3@host.example>"}, -1},
      // One part is no multi-part post: its text stays with it.
      {"one part as 0/n", TextPartMode::AsPartZero, 5000, {"Holiday - pics.zip (01/01)"}, {"<pics@host.example>"}, 0},
  };
  for (const Case& c : cases) {
    PostFileRequest r = Request("From: me@host.example\nNewsgroups: misc.test\nSubject: Holiday\n"
                                "Message-ID: <pics@host.example>\n\nSee the pictures, Jörg.\n");
    const long first = r.fileNumber;
    r.attachment = {true, path, AttachEncoding::Yenc, false};
    r.yencPartSize = static_cast<std::uint32_t>(c.parts);
    r.textPartMode = c.mode;
    // Request() has already counted up, so the first case allocates from 200, the next from 300. A
    // case needs three more numbers at most, so the ranges do not meet and no case writes over the
    // files of another.
    long next = 100 * (number + 1);
    r.allocateFileNumber = [&next] { return next++; };
    const PostFileResult w = WritePostFile(r, &outbox, true);
    ASSERT_TRUE(w.ok) << c.what << ": " << w.error;
    ASSERT_EQ(w.entries.size(), c.subjects.size()) << c.what;
    for (std::size_t i = 0; i < w.entries.size(); ++i) {
      EXPECT_EQ(w.entries[i].subject, c.subjects[i]) << c.what;
      EXPECT_EQ(w.entries[i].messageId, c.ids[i]) << c.what;
      const std::string file = ReadAll(QString::fromStdString(w.paths[i])).toStdString();
      EXPECT_EQ(file.rfind("IHAVE " + c.ids[i] + "\r\n", 0), 0u) << c.what << " " << i;
      // Both sides are true or false: the text has to be in the article at textIn and in no other.
      // A textIn of -1 equals no index, so the text must then be missing everywhere.
      EXPECT_EQ(file.find("See the pictures") != std::string::npos, static_cast<int>(i) == c.textIn)
          << c.what << " " << i;
      // Every article states its own body's line count.
      const std::size_t l = file.find("\r\nLines: ");
      ASSERT_NE(l, std::string::npos) << c.what;
      const std::string body = file.substr(file.find("\r\n\r\n") + 4);
      EXPECT_EQ(std::stoul(file.substr(l + 9)), static_cast<unsigned long>(std::count(body.begin(), body.end(), '\n')))
          << c.what << " " << i;
    }
    // The window's own number goes to the first article written.
    EXPECT_EQ(w.entries[0].fileNumber, static_cast<std::uint32_t>(first)) << c.what;
    // The single-part case has the same mode but no separate text article, so the count keeps it
    // out.
    if (c.mode == TextPartMode::AsPartZero && c.subjects.size() > 1) {
      // A text article a mail or news reader reads as it is: no yEnc in it, the charset declared.
      const std::string zero = ReadAll(QString::fromStdString(w.paths[0])).toStdString();
      EXPECT_EQ(zero.find("=ybegin"), std::string::npos);
      const std::string json = Read(w.paths[0]);
      EXPECT_NE(json.find("\"defects\": []"), std::string::npos) << json;
      EXPECT_NE(json.find("\"charset\": \"utf-8\""), std::string::npos) << json;
      EXPECT_NE(json.find("See the pictures, J\\u00f6rg."), std::string::npos) << json;
      // The parts after it still decode to the file.
      CliProcess cli;
      QStringList decode = {"decode", "--mode", "yenc"};
      // Starts at 1, since article 0 holds only text and has nothing to decode.
      for (std::size_t i = 1; i < w.paths.size(); ++i) decode << QString::fromStdString(w.paths[i]);
      const CliResult d = cli.Run(decode);
      ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
      EXPECT_NE(d.out.find("pics.zip"), std::string::npos) << d.out;
    }
  }
}

}  // namespace
