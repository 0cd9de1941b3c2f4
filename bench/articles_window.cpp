// The articles window on one million articles: the time to open it (the
// list built from the store and the first page painted) and to page through
// it with Page Down, End and Home, to drag the thumb and to select every
// row with Shift+End, each move repainting the page. Medians of
// several runs (each repaint renders the page into an image, as a screen
// would); QT_QPA_PLATFORM=offscreen is set when no display is named.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "articles/Articles.h"
#include "articles/Crc16.h"
#include "articles/Subject.h"
#include "platform/ScriptedUiHost.h"
#include "ui/ArticleListView.h"
#include "ui/ArticlesWindow.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Fill(Articles& store, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string msgId = "part" + std::to_string(i) + ".x9f3k@powerpost.example.org";
    const std::string subject = "archive-" + std::to_string(i / 50) + ".rar (" + std::to_string(i % 50 + 1) + "/50)";
    const std::string from = "Yenc-PP-GUI <yenc@powerpost.org>";
    ARTICLE h{};
    h.date = 1700000000u + static_cast<std::uint32_t>(i);
    h.lines = 3000;
    h.bytes = 400000;
    h.msgIdLen = static_cast<std::uint8_t>(msgId.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    h.fromLen = static_cast<std::uint8_t>(from.size());
    h.hash = Crc16(msgId.data(), msgId.size());
    SubjectParse p;
    ParseSubject(subject, p);
    const PartFields pf = OverviewPartFields(p);
    h.flags = pf.flags;
    h.part = pf.part;
    h.parts = pf.parts;
    h.root = pf.root;
    text = msgId + "\t\t" + subject + "\t" + from;
    store.Index().Insert(0x40000000, h, text);
  }
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &down);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath("FILES");
  platform::ScopedScriptedUi ui;

  auto store = std::make_unique<Articles>(5);
  store->RunToIdle();
  QElapsedTimer t;
  t.start();
  Fill(*store, count);
  std::printf("store: %d articles made in %.0f ms\n", count, t.nsecsElapsed() / 1e6);

  std::vector<double> open, pageDown, toEnd, toHome, thumb, selectAll;
  constexpr int kRuns = 5, kPages = 500;
  for (int run = 0; run < kRuns; ++run) {
    store->List().Hide();
    t.restart();
    store->List().BuildList(false);
    store->List().SetVisible(true);
    ui::ArticlesWindow window(*store, nullptr);
    window.resize(1000, 700);
    window.show();
    QWidget* area = window.List().ListArea();
    (void)area->grab();
    open.push_back(t.nsecsElapsed() / 1e6);
    for (int i = 0; i < kPages; ++i) {
      t.restart();
      Key(area, Qt::Key_PageDown);
      (void)area->grab();
      pageDown.push_back(t.nsecsElapsed() / 1e6);
    }
    t.restart();
    Key(area, Qt::Key_End);
    (void)area->grab();
    toEnd.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    Key(area, Qt::Key_Home);
    (void)area->grab();
    toHome.push_back(t.nsecsElapsed() / 1e6);
    // A thumb drag: each position is a row, so the drag passes odd rows too.
    QScrollBar* bar = window.List().VerticalBar();
    for (int i = 1; i <= 100; ++i) {
      t.restart();
      bar->setSliderPosition(static_cast<int>(static_cast<long long>(bar->maximum()) * i / 100) - i);
      bar->triggerAction(QAbstractSlider::SliderMove);
      (void)area->grab();
      thumb.push_back(t.nsecsElapsed() / 1e6);
    }
    if (run == 0)
      std::printf("thumb: top %d at the last step (the bar runs 0 to %d)\n", store->List().Top(), bar->maximum());
    // Shift+End from the first row: every article selected, the view at the end.
    Key(area, Qt::Key_Home);
    store->List().LeftButtonDown(0, false);
    t.restart();
    Key(area, Qt::Key_End, Qt::ShiftModifier);
    (void)area->grab();
    selectAll.push_back(t.nsecsElapsed() / 1e6);
    if (run == 0)
      std::printf("page: %d rows of %d shown\n", store->List().Page(), store->List().ShownCount());
  }
  std::printf("open window (build the list, paint the first page): median %.1f ms over %d runs\n", Median(open), kRuns);
  std::printf("page down (move and repaint one page): median %.3f ms over %zu pages, worst %.3f ms\n",
              Median(pageDown), pageDown.size(), *std::max_element(pageDown.begin(), pageDown.end()));
  std::printf("end / home (jump and repaint): median %.3f / %.3f ms\n", Median(toEnd), Median(toHome));
  std::printf("thumb drag (move to a row and repaint): median %.3f ms over %zu steps, worst %.3f ms\n", Median(thumb),
              thumb.size(), *std::max_element(thumb.begin(), thumb.end()));
  std::printf("shift+end (select %d rows and repaint): median %.1f ms\n", store->List().ShownCount(),
              Median(selectAll));
  std::printf("(no peer: the figures are against one frame of 16.7 ms for a move)\n");
  return 0;
}
