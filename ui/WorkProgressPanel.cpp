/*
 * Shows long work as rows of label and bar. Work reports and the keeper's rowChanged signal both
 * lead to Schedule, which folds a burst into one Refresh; Refresh then reads the current state
 * afresh and fills the rows by position.
 */
#include "ui/WorkProgressPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "comm/NntpStatus.h"
#include "foundation/WorkProgress.h"

namespace ui {
namespace {

struct Shown {
  QString what;
  qint64 done, total;
};

std::vector<Shown> WhatRuns(const NNTPStatus& keeper) {
  std::vector<Shown> shown;
  for (const WorkItem& w : CurrentWork()) shown.push_back({QString::fromStdString(w.what), w.done, w.total});
  // All transfers share one row, placed after the work items.
  const NNTPStatus::Transfers t = keeper.ActiveTransfers();
  if (t.count > 0)
    shown.push_back({t.count == 1 ? QString("Fetching on 1 session") : QString("Fetching on %1 sessions").arg(t.count),
                     static_cast<qint64>(t.receivedLines), static_cast<qint64>(t.expectedLines)});
  return shown;
}

}  // namespace

WorkSummary SummarizeWork() {
  const std::vector<WorkItem>& work = CurrentWork();
  if (work.empty()) return {};
  return {QString::fromStdString(work.front().what), work.front().done, work.front().total};
}

WorkProgressPanel::WorkProgressPanel(NNTPStatus& k, QWidget* parent) : QWidget(parent), keeper(k), grid(new QGridLayout(this)) {
  setObjectName("work");
  setAccessibleName("Work in progress");
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 1);
  listener = AddWorkListener([this] { Schedule(); });
  connect(&keeper, &NNTPStatus::rowChanged, this, &WorkProgressPanel::Schedule);
  Refresh();
}

// The listener captures this, so it must go before the panel does; Qt drops the signal connection
// and pending timer itself.
WorkProgressPanel::~WorkProgressPanel() { RemoveWorkListener(listener); }

void WorkProgressPanel::Schedule() {
  if (scheduled) return;
  scheduled = true;
  QTimer::singleShot(200, this, &WorkProgressPanel::Refresh);
}

void WorkProgressPanel::Refresh() {
  // Cleared first, so a change from here on can schedule another pass.
  scheduled = false;
  const std::vector<Shown> shown = WhatRuns(keeper);
  // Rows are only ever added; surplus ones are hidden below and reused later.
  while (labels.size() < static_cast<qsizetype>(shown.size())) {
    const int row = static_cast<int>(labels.size());
    auto* label = new QLabel(this);
    auto* bar = new QProgressBar(this);
    bar->setTextVisible(true);
    grid->addWidget(label, row, 0);
    grid->addWidget(bar, row, 1);
    labels << label;
    bars << bar;
  }
  for (qsizetype i = 0; i < labels.size(); ++i) {
    const bool used = i < static_cast<qsizetype>(shown.size());
    labels[i]->setVisible(used);
    bars[i]->setVisible(used);
    if (!used) continue;
    const Shown& s = shown[static_cast<std::size_t>(i)];
    labels[i]->setText(s.what);
    bars[i]->setAccessibleName(s.what);
    if (s.total > 0) {
      // Per mille keeps large byte counts inside the bar's int range.
      bars[i]->setRange(0, 1000);
      // With 3 of 8 done this gives 375. The cap matters when done exceeds total, as QProgressBar
      // ignores values outside its range.
      bars[i]->setValue(static_cast<int>(std::min<qint64>(1000, s.done * 1000 / s.total)));
      bars[i]->setFormat("%p%");
    } else {
      bars[i]->setRange(0, 0);  // busy, with no figure
    }
  }
  setVisible(!shown.empty());
}

QStringList WorkProgressPanel::Lines() const {
  QStringList lines;
  // isHidden reads the row's own flag, so rows in use count even while the window is not on
  // screen. A busy bar reports a maximum of 0.
  for (qsizetype i = 0; i < labels.size(); ++i)
    if (!labels[i]->isHidden())
      lines << QString("%1: %2/%3").arg(labels[i]->text()).arg(bars[i]->value()).arg(bars[i]->maximum());
  return lines;
}

}  // namespace ui
