/*
 * Decodes whole articles and checks what comes out of the stream: the files, the error numbers,
 * the article flags and the fate of the posts themselves. A test adds bodies to a Harness, sets
 * the job or the settings, runs it once and then reads the results; articles are numbered from 1
 * in the order they are added. Some tests use a second harness so that the results of two cases
 * stay apart. The last test drives a Decoder directly to see it work in steps from the event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

#include "articles/Article.h"
#include "DecodeHarness.h"

namespace {

using namespace decodetest;

TEST(Stream, SinglePartMimeFromTheArticlesOwnHeaders) {
  std::string data = RandomBytes(1000, 11);
  Harness h;
  // The name stands on a folded line: the leading space makes it part of the Content-Type header
  // above it.
  h.AddBody("From: a@b\nSubject: picture\nMIME-Version: 1.0\nContent-Type: image/jpeg;\n name=x.jpg\n"
            "Content-Transfer-Encoding: base64\n\n" + Base64Lines(data));
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["x.jpg"], data);
  EXPECT_EQ(h.flags[1], ART_DECODED);
}

TEST(Stream, MultipartMixedSkipsTheTextAndTheBoundaryEndsTheFile) {
  std::string data = RandomBytes(57 * 4, 12);  // whole lines only: the boundary must end it
  Harness h;
  h.AddBody("From: a@b\nSubject: two parts\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed;\n\tboundary=\"=_xyz\"\n\n"
            "This is a multi-part message.\n\n--=_xyz\nContent-Type: text/plain\n\n"
            "begin 644 not-this.txt\nM86)C\nend\n\n--=_xyz\n"
            "Content-Type: image/gif; name=\"pic.gif\"\nContent-Transfer-Encoding: base64\n"
            "Content-Disposition: attachment;\n filename=\"pic.gif\"\n\n" +
            Base64Lines(data) + "\n--=_xyz--\n");
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  auto out = h.Outputs();
  // One output also shows that the begin line inside the text part was taken as text and made no
  // file.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out["pic.gif"], data);
}

TEST(Stream, MultiPartUUResumesAfterASignature) {
  std::string data = RandomBytes(45 * 40, 13);
  std::string uu = UULines(data);
  std::size_t half = 0;
  for (int i = 0; i < 20; ++i) half = uu.find('\n', half) + 1;
  Harness h;
  h.AddBody(Article("Here is part 1\n\nbegin 644 big.bin\n" + uu.substr(0, half) + "-- \nposter's sig\n",
                    "big.bin (1/2)"));
  h.AddBody(Article("Here is part 2\n\n" + uu.substr(half) + "-- \nposter's sig\n", "big.bin (2/2)"));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  EXPECT_EQ(h.Outputs()["big.bin"], data);
  EXPECT_EQ(h.flags[1], ART_DECODED);
  EXPECT_EQ(h.flags[2], ART_DECODED);
}

TEST(Stream, YencFromTheLastPartFirstIsOutOfOrder) {
  std::string data = RandomBytes(3000, 14);
  Harness h;
  // With 1600 bytes to a part, part 2 holds the remaining 1400; it cannot start the file, and the
  // job ends with error -10.
  h.AddBody(Article(YencPart("p.bin", data, 2, 2, 1600)));
  h.AddBody(Article(YencPart("p.bin", data, 1, 2, 1600)));
  h.Run();
  ASSERT_EQ(h.errors, std::vector<int>{-10});
  EXPECT_TRUE(h.Outputs().empty());
  // The job stopped: neither article is decoded, both lost ART_DECODING.
  EXPECT_EQ(h.flags[1], 0u);
  EXPECT_EQ(h.flags[2], 0u);
}

TEST(Stream, NoDataIsMinus9ExceptForAPartZero) {
  Harness h;
  h.AddBody(Article("Only a description.\n", "files (0/1)"));
  h.AddBody(Article(YencSingle("z.bin", "zz"), "files (1/1)"));
  // Marks article 1 as a part zero, which may lack data; the same kind of article without the mark
  // gives -9 below.
  h.partZero = {1};
  h.Run();
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(Only(h), "zz");

  Harness n;
  n.AddBody(Article("Only text.\n"));
  n.Run();
  EXPECT_EQ(n.errors, std::vector<int>{-9});
}

TEST(Stream, BeginLinesAndTheirModeWord) {
  std::string data = RandomBytes(100, 15);
  Harness h;
  // A mode word of 0 does not make a begin line, so the first line is passed over and the second
  // one starts the file.
  h.AddBody(Article("begin 0 story.txt\nbegin 644 real.bin\n" + UULines(data)));
  h.Run();
  EXPECT_EQ(h.Outputs()["real.bin"], data);

  Harness o;
  o.AddBody(Article("begin omitted.bin\n" + UULines(data)));
  DecodeJob job;
  // Without this option a begin line is expected to carry a mode; here the word after begin is
  // already the name.
  job.options |= kJobFileModeOmitted;
  o.Run(job);
  EXPECT_EQ(o.Outputs()["omitted.bin"], data);
}

TEST(Stream, StripQuoteSkipAndCtrlZ) {
  std::string data = RandomBytes(90, 16);
  std::string quoted;
  std::string uu = "begin 644 q.bin\n" + UULines(data);
  // Each step puts the quote mark before one line. The text must end in a line feed: otherwise
  // find would return npos, and npos + 1 would start again at 0.
  for (std::size_t from = 0; from < uu.size();) {
    std::size_t nl = uu.find('\n', from);
    quoted += "> " + uu.substr(from, nl - from + 1);
    from = nl + 1;
  }
  Harness h;
  // The decoder has to remove the quote mark before it can see the begin line; the Ctrl-Z line
  // after the end must add nothing to the file.
  h.AddBody(Article("> someone wrote:\n" + quoted + "\x1a\n"));
  DecodeJob job;
  job.stripQuote = "> ";
  h.Run(job);
  EXPECT_EQ(h.Outputs()["q.bin"], data);

  Harness s;
  s.AddBody(Article("begin 644 skipped.bin\n" + UULines(data) + "begin 644 kept.bin\n" + UULines(data)));
  DecodeJob skip;
  skip.skipLines = 5;  // the header block and the first begin line
  s.Run(skip);
  auto out = s.Outputs();
  EXPECT_EQ(out.count("skipped.bin"), 0u);
  EXPECT_EQ(out["kept.bin"], data);
}

TEST(Stream, PerArticleJobsDecodeEachArticleOnItsOwn) {
  Harness h;
  h.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures/yenc-crc-wrong.txt"));
  h.AddBody(Article(YencSingle("good.bin", "fine")));
  DecodeJob job;
  // Makes the CRC error of the first article its own affair: the second is still decoded and
  // flagged, whereas in a joined job an error leaves both undecoded.
  job.options |= kJobPerArticle;
  h.Run(job);
  EXPECT_EQ(h.errors, std::vector<int>{-19});
  EXPECT_EQ(h.Outputs()["good.bin"], "fine");
  EXPECT_EQ(h.flags[1], 0u);
  EXPECT_EQ(h.flags[2], ART_DECODED);
}

TEST(Stream, ForcedModeConflictAndUnknownEncoding) {
  Harness h;
  DecodeJob job;
  // Clears the options a job starts with, so that the yEnc mode set next is held to and the
  // uuencoded article conflicts with it.
  job.options = 0;
  job.mode = kModeYenc;
  h.AddBody(Article("begin 644 x.bin\n" + UULines("abc")));
  h.Run(job);
  auto boxes = h.Boxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "mode conflict !!!!!"), boxes.end());

  Harness u;
  u.AddBody("From: a@b\nSubject: s\nContent-Transfer-Encoding: x-weird\n\nQUJD\n");
  u.Run();
  // An unknown transfer encoding is no decoding error; it is told in one box that repeats the
  // header line.
  EXPECT_TRUE(u.errors.empty());
  boxes = u.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Content-Transfer-Encoding: x-weird");
}

TEST(Stream, ApplefilePartIsDecodedOnTheRetry) {
  std::string data = RandomBytes(120, 17);
  Harness h;
  // No other part of this article holds data, so the output can come from the applefile part
  // alone.
  h.AddBody("From: a@b\nSubject: mac\nMIME-Version: 1.0\nContent-Type: multipart/appledouble; boundary=AB\n\n"
            "--AB\nContent-Type: application/applefile; name=\"res.bin\"\nContent-Transfer-Encoding: base64\n\n" +
            Base64Lines(data) + "--AB--\n");
  DecodeJob job;
  job.options |= kJobPerArticle;
  h.Run(job);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(h.Outputs()["res.bin"], data);
}

TEST(Stream, RemoveAttachmentKeepsTheTextWithASavingLine) {
  Harness h;
  // Mode 1 rewrites the stored post without its attachment, so the body file is read again after
  // the run.
  h.settings.afterDecodeMode = 1;
  std::string body = h.AddBody(Article("Look at this:\n" + YencSingle("a.bin", "payload") + "Bye\n"));
  h.Run();
  std::string text = ReadAll(body);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::string saved = (h.decodeDir / "a.bin").string();
  // The text around the data stays (the begin line is read before the data
  // starts); the data and its end line are replaced by where it went.
  EXPECT_NE(text.find("Look at this:\n=ybegin line=64 size=7 name=a.bin\n>>> Saving to " + saved + "\nBye\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("=yend"), std::string::npos) << text;
  // Nothing may be left in the work directory once the post has been rewritten.
  EXPECT_TRUE(fs::is_empty(h.root / "work"));
}

TEST(Stream, DeletePostAndTheErrorActions) {
  Harness d;
  d.settings.afterDecodeMode = 2;
  std::string body = d.AddBody(Article(YencSingle("a.bin", "payload")));
  d.Run();
  EXPECT_FALSE(fs::exists(body));

  // The output fails (skip on collision): "Delete post" removes it.
  Harness e;
  e.settings.collisionMode = 3;
  e.settings.errorMode = 3;
  // The file planted here makes the output collide, and mode 3 then fails it; its old content must
  // survive although the post is deleted.
  WriteAll(e.decodeDir / "a.bin", "old");
  std::string failed = e.AddBody(Article(YencSingle("a.bin", "new")));
  e.Run();
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_EQ(ReadAll(e.decodeDir / "a.bin"), "old");

  // A decoding error leaves the post whatever the error setting says.
  Harness k;
  k.settings.errorMode = 3;
  std::string kept = k.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures/yenc-crc-wrong.txt"));
  k.Run();
  EXPECT_TRUE(fs::exists(kept));
}

TEST(Stream, TheDecoderRunsInPostedSteps) {
  platform::ScopedScriptedUi ui;
  QTemporaryDir tmp;
  fs::path root = tmp.path().toStdString();
  std::string data = RandomBytes(200000, 18);
  WriteAll(root / "F1.TXT", Article(YencSingle("s.bin", data)));
  BodyFileArticles files({(root / "F1.TXT").string()}, (root / "out").string(), "g", DecodeSettings());
  Decoder decoder(files);
  DecodeJob job;
  job.articles = {1};
  // Queueing does not do the decoding: the decoder is still busy afterwards, and the work goes on
  // as events are processed.
  decoder.QueueDecodeJob(job);
  EXPECT_TRUE(decoder.Busy());
  // The limit turns a decoder that never finishes into a failed check instead of a test that
  // hangs.
  for (int i = 0; i < 10000 && decoder.Busy(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(decoder.Busy());
  EXPECT_EQ(ReadAll(root / "out" / "s.bin"), data);
}

}  // namespace
