/*
 * Grabs the main frame twice as an image, first under the palette in force and then under a dark
 * application palette, and judges both by lightness. The dark grab must be dark on average and
 * clearly darker than the first, yet hold enough bright pixels near its top for text to be seen.
 * With QUORVEL_SCREENSHOT_DIR set, both images are also saved there.
 */
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPalette>
#include <QStatusBar>
#include <QTreeWidget>

#include "foundation/Config.h"
#include "tests/ui/FrameFixture.h"
#include "ui/TabStopDelegate.h"

namespace {

using FrameLook = FrameTest;

// Samples every third pixel each way and averages its HSL lightness, from 0 for black to 1 for
// white. An image without pixels gives 0 instead of a division by zero.
double MeanLightness(const QImage& image) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3, ++n) sum += QColor(image.pixel(x, y)).lightnessF();
  return n ? sum / n : 0;
}

QPalette Dark() {
  QPalette p(QColor(0x35, 0x35, 0x35), QColor(0x2b, 0x2b, 0x2b));
  p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  p.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
  p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  p.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x6e, 0xa8));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

// The frame with a tab-stop list in a child window, light and dark: the
// frame follows the palette (nothing of its own colour), so the dark one is
// dark all over and its text still shows.
TEST_F(FrameLook, FrameFollowsTheSystemPalette) {
  core->Config().SetFlags(kCfgMainStatusBar, 0);
  frame->ApplyBars();
  frame->resize(760, 520);
  auto* list = new QTreeWidget;
  list->setObjectName("list");
  list->setWindowTitle("Groups");
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  auto* delegate = new ui::TabStopDelegate(list);
  delegate->SetTabStops(ui::TabStopsInDigits(list->font(), {9, 18, 23, 43}));
  list->setItemDelegate(delegate);
  for (const char* row : {"       1\tAB\tS\talt.test", "       2\tA?\t\tcomp.lang.c++", "      13\tx\tM\tnews.answers"})
    new QTreeWidgetItem(list, QStringList(QString(row)));
  list->setCurrentItem(list->topLevelItem(1));
  frame->AddChildWindow(list)->resize(420, 220);
  frame->show();
  QApplication::processEvents();
  const QImage light = frame->grab().toImage();

  // The palette belongs to the whole application, so it is put back before the expectations run
  // and a failing one cannot leave it dark for later tests.
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(Dark());
  QApplication::processEvents();
  const QImage dark = frame->grab().toImage();
  QApplication::setPalette(saved);

  if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR")) {
    light.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/frame-light.png");
    dark.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/frame-dark.png");
  }
  // The dark window colour 0x2b has a lightness of 43/255, about 0.17, which leaves room under 0.3
  // for text and highlight.
  EXPECT_LT(MeanLightness(dark), 0.3);
  EXPECT_GT(MeanLightness(light), MeanLightness(dark) + 0.2);
  // Light text shows on the dark bars: some pixels well above the background.
  int bright = 0;
  // Text of 0xe0 has a lightness of about 0.88, so 0.7 separates it from the dark backgrounds.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < dark.width(); ++x) bright += QColor(dark.pixel(x, y)).lightnessF() > 0.7;
  EXPECT_GT(bright, 20);
}

}  // namespace
