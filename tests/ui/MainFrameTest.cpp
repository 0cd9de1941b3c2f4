#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QSet>
#include <QStatusBar>

#include "core/Core.h"
#include "foundation/Config.h"
#include "tests/foundation/ConfigFixture.h"
#include "ui/MainFrame.h"
#include "ui/Placement.h"

namespace {

using MainFrame = ConfigDirTest;

TEST_F(MainFrame, ProgramStartsShowsItsFrameAndSavesAtExit) {
  // A stored place for the frame, to see it restored and stored again.
  {
    CConfig config;
    // Configured already: the sheet of a first start stays shut.
    config.Record().Flags &= ~kCfgConfigurationNeeded;
    // "Do you want to exit Quorvel?" answered Yes for good.
    config.SetConfirmAnswer(0x250001, kAnswerYes);
    config.StorePlacementAndSave(kSlotMainFrame, PLACEMENT{0, 1, 0, 0, 0, 0, 100, 80, 740, 560});
  }
  QFile::remove("CONFIGS.BAK");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QUORVEL_APP, {"--data-dir", QString::fromStdString(DataDir()), "--quit-after-ms", "300"});
  ASSERT_TRUE(p.waitForFinished(60000)) << p.readAll().toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

  // Saved at exit: a new generation with the frame's place in slot 1.
  ASSERT_TRUE(QFile::exists("CONFIGS.BAK"));
  const QByteArray file = ReadAll("CONFIGS.DAT");
  ASSERT_EQ(file.size(), 4096);
  EXPECT_EQ(Mode("CONFIGS.DAT"), 0600);
  const int slot1 = 40;
  EXPECT_EQ(Get32(file, slot1 + 4), 1u);  // shown normally
  EXPECT_EQ(Get32(file, slot1 + 24), 100u);
  EXPECT_EQ(Get32(file, slot1 + 28), 80u);
  EXPECT_EQ(Get32(file, slot1 + 32), 740u);
  EXPECT_EQ(Get32(file, slot1 + 36), 560u);
}

TEST_F(MainFrame, ProgramRefusesUnknownOptions) {
  QProcess p;
  p.start(QUORVEL_APP, {"--data-dir", QString::fromStdString(DataDir()), "--bogus"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_FALSE(QFile::exists("CONFIGS.DAT"));
}

TEST_F(MainFrame, FrameShowsTheChildAreaAndTheBarsTheFlagsAskFor) {
  core::Core core;
  std::string reason;
  ASSERT_TRUE(core.Start(reason)) << reason;
  CConfig& config = core.Config();
  config.StorePlacement(kSlotMainFrame, PLACEMENT{1, 1, 96, 408, -4, -3, 30, 40, 670, 520});
  ui::CMainFrame frame(core);
  frame.ShowAtStoredPlace();
  QApplication::processEvents();
  EXPECT_EQ(frame.centralWidget(), frame.MdiArea());
  EXPECT_EQ(frame.windowTitle(), "Quorvel");
  // New record: main menu bar on, main status bar off.
  EXPECT_TRUE(frame.menuBar()->isVisible());
  EXPECT_FALSE(frame.statusBar()->isVisible());
  EXPECT_EQ(frame.geometry(), QRect(30, 40, 640, 480));

  const QImage shot = frame.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), frame.size());
  // Something was drawn: the menu bar's text at least.
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 2);
  if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
    shot.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/main-frame.png");

  config.SetFlags(kCfgMainStatusBar, kCfgMainMenuBar);
  frame.ApplyBars();
  QApplication::processEvents();
  EXPECT_TRUE(frame.statusBar()->isVisible());
  EXPECT_FALSE(frame.menuBar()->isVisible());
}

TEST_F(MainFrame, PlacementRoundTripsThroughTheConfiguration) {
  CConfig config;
  QWidget window;
  window.show();
  struct Case {
    PLACEMENT stored;
    QRect geometry;
    bool maximized;
  };
  const std::vector<Case> cases = {
      {{0, 1, 7, 8, 9, 10, 40, 50, 440, 350}, QRect(40, 50, 400, 300), false},
      {{0, 3, 7, 8, 9, 10, 60, 70, 660, 570}, QRect(60, 70, 600, 500), true},
  };
  for (const auto& k : cases) {
    ui::ApplyPlacement(window, k.stored);
    QApplication::processEvents();
    EXPECT_EQ(window.isMaximized(), k.maximized);
    EXPECT_EQ(window.normalGeometry(), k.geometry);
    ui::StorePlacement(config, kSlotStatus, window);
    PLACEMENT got{};
    ASSERT_TRUE(config.GetPlacement(kSlotStatus, got));
    EXPECT_EQ(got.showCmd, k.stored.showCmd);
    EXPECT_EQ(got.flags, 0);
    EXPECT_EQ(QRect(QPoint(got.left, got.top), QPoint(got.right - 1, got.bottom - 1)), k.geometry);
    // The positions a minimised or maximised window had elsewhere stay as they were.
    EXPECT_EQ(got.minY, DefaultPlacement(kSlotStatus).minY);
  }
  // An empty slot leaves the window where it is.
  const QRect before = window.normalGeometry();
  ui::ApplyPlacement(window, PLACEMENT{});
  EXPECT_EQ(window.normalGeometry(), before);
}

}  // namespace
