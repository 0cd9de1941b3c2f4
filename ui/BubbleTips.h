#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace ui {

// The tips of the bars: a widget's tip (its tool tip) shows one second
// after the pointer comes to rest on it, stays six seconds, and goes with
// any key, a click or the pointer leaving; while one is up, the next widget's
// tip shows at once (after a short pause). Where it shows depends on the bar.
class BubbleTips : public QObject {
  Q_OBJECT
public:
  enum class Place {
    AtPointer,     // tool-bar buttons: at the pointer, half a cursor lower
    AboveCentre,   // status panes: centred above the widget
    BelowCentre    // controls of a window's own bar: centred below the widget
  };

  explicit BubbleTips(QObject* parent = nullptr);
  ~BubbleTips() override;
  void Watch(QWidget* widget, Place place);
  void SetEnabled(bool on);

  static constexpr int kDelayMs = 1000;
  static constexpr int kShownMs = 6000;
  static constexpr int kSwitchMs = 100;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Show();
  void Cancel();

  QPointer<QWidget> current;
  Place currentPlace = Place::AtPointer;
  QTimer delay;
  QTimer shown;    // while running, a tip is up: the next one shows at once
  bool enabled = true;
};

}  // namespace ui
