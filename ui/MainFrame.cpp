#include "ui/MainFrame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

#include "foundation/Config.h"
#include "ui/Placement.h"

namespace ui {

CMainFrame::CMainFrame(CConfig& cfg, QWidget* parent) : QMainWindow(parent), config(cfg), mdi(new QMdiArea(this)) {
  setWindowTitle("Quorvel");
  setCentralWidget(mdi);
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("E&xit", this, &QWidget::close);
  statusBar()->showMessage("Ready");
  ApplyBars();
  CConfig::SetBarsChangedHandler([this](std::uint32_t, std::uint32_t) { ApplyBars(); });
}

CMainFrame::~CMainFrame() { CConfig::SetBarsChangedHandler(nullptr); }

void CMainFrame::ApplyBars() {
  const std::uint32_t flags = config.Record().Flags;
  statusBar()->setVisible(flags & kCfgMainStatusBar);
  menuBar()->setVisible(flags & kCfgMainMenuBar);
}

void CMainFrame::ShowAtStoredPlace() {
  RestorePlacement(config, kSlotMainFrame, *this);
  show();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  StorePlacement(config, kSlotMainFrame, *this);
  config.Save();
  event->accept();
}

}  // namespace ui
