/*
 * Exercises three dialogs: the list of record sizes, the import of a server list by file number,
 * and the about box. Each is built on the stack and its controls are found by object name. The
 * import goes through the disk: a text file is written first, the dialog's button reads it, and a
 * fresh CReserve then loads what was stored.
 */
#include "tests/ui/StatusWindowFixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "core/MaintenanceCommands.h"
#include "servers/ReserveServers.h"
#include "tests/support/FileBytes.h"
#include "ui/AboutBox.h"
#include "ui/CheatsDialog.h"

namespace {

using Cheats = StatusWindowsTest;

TEST_F(Cheats, SizesListsEveryStoredRecordWithItsSize) {
  ui::RecordSizesDialog dialog;
  auto* lines = Find<QListWidget>(dialog, "lines");
  ASSERT_NE(lines, nullptr);
  QStringList shown;
  for (int i = 0; i < lines->count(); ++i) shown << lines->item(i)->text();
  // Names, sizes and order are all compared, so a record whose layout changes shows up here as a
  // different number.
  EXPECT_EQ(shown, QStringList({"int1u = 1", "int2u = 2", "int4u = 4", "CONFIG = 2360", "SERVHDR = 20", "SERVER = 454",
                                "RSRVHDR = 20", "GROUPHDR = 20", "GROUP = 1520", "KILLHDR = 36", "KILLRULE = 562",
                                "ARTICLEHDR = 28", "ARTICLE = 47"}));
  dialog.show();
  Shoot(dialog, "sizes");
}

TEST_F(Cheats, NntpListImportsASavedServerListIntoTheReserveAndAMissingFileIsSaid) {
  ASSERT_TRUE(QDir().mkpath("FILES"));
  // The number typed in the dialog picks the file: 3 means F0000003.TXT, padded to seven digits.
  // One line has a port and a comment, the other a bare name; both must count, giving 2 below.
  WriteAll("FILES/F0000003.TXT", "news.one.example 119 comment\nnews.two.example\n");
  CheatsModel model;
  ui::CheatsDialog dialog(model);
  dialog.show();
  ExpectAccessibleNames(dialog);
  Shoot(dialog, "cheats");

  // A file that is not there: the user is told, the dialog stays.
  Find<QLineEdit>(dialog, "fileNumber")->setText("4");
  Find(dialog, "nntpList")->click();
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_NE(ui.host.asked.back().text.find("There is no file"), std::string::npos);
  EXPECT_TRUE(dialog.isVisible());

  Find<QLineEdit>(dialog, "fileNumber")->setText("3");
  Find(dialog, "nntpList")->click();
  // A successful import closes the dialog as accepted, where the missing file left it open.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.fileNumber, 3);
  CReserve reserve;
  ASSERT_EQ(reserve.LoadReserve(), 0);
  EXPECT_EQ(reserve.Count(), 2);
}

TEST_F(Cheats, AboutShowsTheVersionTheSystemAndItsLinks) {
  ui::AboutBox about;
  about.show();
  EXPECT_EQ(about.windowTitle(), "About Quorvel");
  EXPECT_TRUE(Find<QLabel>(about, "version")->text().startsWith("Version "));
  EXPECT_TRUE(Find<QLabel>(about, "system")->text().startsWith("Running on "));
  EXPECT_TRUE(Find<QLabel>(about, "link1")->openExternalLinks());
  EXPECT_EQ(Find<QLabel>(about, "link1")->cursor().shape(), Qt::PointingHandCursor);
  Shoot(about, "about");
}

}  // namespace
