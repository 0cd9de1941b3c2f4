#pragma once
#include <QWidget>

class NNTPStatus;
class QGridLayout;
class QLabel;
class QProgressBar;

namespace ui {

// Long work under way, one line each: what it is and a bar for how far it
// got (imports and decoding as they report, and the sessions' transfers).
// Hidden while nothing runs; refreshed a few times a second at most.
class WorkProgressPanel : public QWidget {
  Q_OBJECT
public:
  explicit WorkProgressPanel(NNTPStatus& keeper, QWidget* parent = nullptr);
  ~WorkProgressPanel() override;

  // The lines shown, as "what: value/maximum" of their bars (per mille).
  QStringList Lines() const;
  // Shows what runs now, without waiting for the next refresh.
  void Refresh();

private:
  void Schedule();

  NNTPStatus& keeper;
  QGridLayout* grid;
  QList<QLabel*> labels;
  QList<QProgressBar*> bars;
  int listener = 0;
  bool scheduled = false;
};

// One line for the main status bar: the import or decode job that waits
// longest and how far it is (total 0 when not known, -1 when none runs).
// The frame shows the sessions' transfers there itself.
struct WorkSummary {
  QString what;
  qint64 done = 0;
  qint64 total = -1;
};
WorkSummary SummarizeWork();

}  // namespace ui
