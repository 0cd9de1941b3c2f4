/*
 * Checks the saving of articles to a text file, both the writer and the model behind its dialog.
 * The fixture puts article bodies into numbered files in a temporary directory, and the tests
 * compare the text that is written or the answers and values the dialog model leaves. Message
 * boxes are answered by a scripted interface, so a reply must be queued before the call that asks.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <string>

#include "articles/SaveArticles.h"
#include "DecodeHarness.h"
#include "foundation/Config.h"

namespace {

using namespace decodetest;

std::string Text(const fs::path& p) {
  std::string s = ReadAll(p);
  // Carriage returns are dropped so that the expected texts can be written with plain line feeds.
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

class Save : public ::testing::Test {
protected:
  std::string Body(const std::string& text) {
    fs::path p = root / ("F" + std::to_string(++n) + ".TXT");
    WriteAll(p, text);
    return p.string();
  }
  platform::ScopedScriptedUi ui;
  QTemporaryDir tmp;
  // Must stay below tmp: members are built in the order they are declared, and this one reads the
  // path of tmp.
  fs::path root = tmp.path().toStdString();
  int n = 0;
  const std::string head = "Path: x!y\nFrom: a@b\nTo: c@d\nCc: e@f\nDate: today\nSubject: s\nMessage-ID: <m>\n";
};

TEST_F(Save, SeparatorBeforeEachArticleAndTheHeaderChoices) {
  std::vector<std::string> bodies = {Body(head + "\none\n"), Body(head + "\ntwo\n"), Body(head + "\nthree\n")};
  SaveOptions o;
  o.separator = true;
  o.separatorText = "========";
  o.headers = kSaveNoHeaders;
  fs::path out = root / "out.txt";
  EXPECT_EQ(WriteSavedArticles(out.string(), bodies, o), 3);
  EXPECT_EQ(Text(out), "========\none\n========\ntwo\n========\nthree\n");

  o.headers = kSaveAddressHeaders;
  WriteSavedArticles(out.string(), {bodies[0]}, o);  // one article: no separator
  EXPECT_EQ(Text(out), "From: a@b\nTo: c@d\nCc: e@f\nDate: today\nSubject: s\n\none\n");

  o.headers = kSaveAllHeaders;
  o.rot13 = true;
  WriteSavedArticles(out.string(), {Body(head + "\nHello, World \xC1\n")}, o);
  EXPECT_EQ(Text(out), head + "\nUryyb, Jbeyq \xC1\n") << "bytes of 128 and above stay";
}

TEST_F(Save, LongLinesAreWrittenWholeAndAnUnreadableBodyStopsTheSaving) {
  std::string longLine(10000, 'x');
  fs::path out = root / "out.txt";
  SaveOptions o;
  o.headers = kSaveNoHeaders;
  // The result counts the articles written before the unreadable one, here 1, and their text stays
  // in the file.
  EXPECT_EQ(WriteSavedArticles(out.string(), {Body("S: s\n\n" + longLine + "\nend\n"), (root / "missing").string()}, o), 1);
  EXPECT_EQ(Text(out), longLine + "\nend\n");
  ASSERT_FALSE(ui.host.asked.empty());

  EXPECT_EQ(WriteSavedArticles(out.string(), {(root / "missing").string()}, o), 0);
  // The file existed from the call before, so its absence shows that a saving with no article at
  // all leaves no file behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Save, TheDialogsRules) {
  // The current directory belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(tmp.path()));
  {
    CConfig config;
    std::strcpy(config.Record().SavedFilesDir, (root / "saved").string().c_str());
    SaveArticlesModel single(1, "holiday \"beach.jpg\" (1/1)", config.Record());
    EXPECT_EQ(single.Title(), "Save 1 Article");
    // The name comes from the quoted part of the subject, with its extension replaced; a subject
    // without a name gives DEFAULT.TXT.
    EXPECT_EQ(single.fileName, "beach.TXT");
    SaveArticlesModel many(3, "no file here", config.Record());
    EXPECT_EQ(many.Title(), "Save 3 Articles");
    EXPECT_EQ(many.fileName, "DEFAULT.TXT");

    std::string path;
    many.fileName.clear();
    EXPECT_EQ(many.Accept(config, path), 0);
    EXPECT_EQ(ui.host.asked.back().text, "Enter Output FileName");

    WriteAll(root / "saved" / "x.txt", "old");
    many.fileName = "x.txt";
    ui.host.QueueConfirmReply({0, false});  // No
    EXPECT_EQ(many.Accept(config, path), 0);
    EXPECT_EQ(ui.host.asked.back().text, "Do you want to overwrite it?");

    many.options.separatorText = std::string(40, '-');
    many.options.rot13 = true;
    ui.host.QueueConfirmReply({1, false});  // Yes
    EXPECT_EQ(many.Accept(config, path), 1);
    EXPECT_EQ(path, (root / "saved" / "x.txt").string());
    // Of the 40 dashes the config record keeps 31.
    EXPECT_EQ(std::string(config.Record().SaveSeparator), std::string(31, '-'));
    EXPECT_TRUE(config.Record().SaveArticleFlags & kSaveRot13Bit);
  }
  QDir::setCurrent(previous);
}

}  // namespace
