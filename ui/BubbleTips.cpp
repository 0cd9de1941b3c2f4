/*
 * Shows the tips of watched widgets with its own delay and placement. Entering a watched widget
 * stores it in `current` and starts `delay`, whose timeout calls Show; Show puts up the tip,
 * starts `shown` and filters the whole application, so that a key or click calls Cancel. Leaving
 * the widget clears `current` but can leave `shown` running, which shortens the next delay.
 */
#include "ui/BubbleTips.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

namespace ui {
namespace {

// Also marks a widget as watched: the application-wide filter sees events of other widgets, and
// they lack this property.
const char* const kPlaceProperty = "quorvelTipPlace";

}  // namespace

BubbleTips::BubbleTips(QObject* parent) : QObject(parent) {
  delay.setSingleShot(true);
  shown.setSingleShot(true);
  connect(&delay, &QTimer::timeout, this, &BubbleTips::Show);
  connect(&shown, &QTimer::timeout, this, [] { QToolTip::hideText(); });
}

BubbleTips::~BubbleTips() {
  // The application object may already be gone when this one is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

void BubbleTips::Watch(QWidget* widget, Place place) {
  widget->setProperty(kPlaceProperty, static_cast<int>(place));
  widget->setAttribute(Qt::WA_Hover);
  widget->installEventFilter(this);
}

void BubbleTips::SetEnabled(bool on) {
  enabled = on;
  if (!on) Cancel();
}

void BubbleTips::Cancel() {
  delay.stop();
  shown.stop();
  if (current) QToolTip::hideText();
  current = nullptr;
  qApp->removeEventFilter(this);
}

void BubbleTips::Show() {
  // `current` is a QPointer and turns null if the widget is destroyed during the delay.
  if (!current || !current->isVisible() || current->toolTip().isEmpty()) return;
  const QWidget& w = *current;
  const QFontMetrics metrics(QToolTip::font());
  // An estimate with room for a margin: a text of 88 by 16 gives 100 by 24, so above a widget 40
  // wide the tip starts at x = 20 - 50 = -30, y = -26.
  const QSize size = metrics.size(0, w.toolTip()) + QSize(12, 8);
  QPoint at;
  switch (currentPlace) {
    case Place::AtPointer: {
      const int cursorHeight = w.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &w);
      at = QCursor::pos() + QPoint(0, cursorHeight / 2);
      break;
    }
    case Place::AboveCentre:
      at = w.mapToGlobal(QPoint(w.width() / 2 - size.width() / 2, -size.height() - 2));
      break;
    case Place::BelowCentre:
      at = w.mapToGlobal(QPoint(w.width() / 2 - size.width() / 2, w.height() + 2));
      break;
  }
  QToolTip::showText(at, w.toolTip(), current, QRect(), kShownMs);
  shown.start(kShownMs);
  // Any key cancels the tip from now on.
  qApp->installEventFilter(this);
}

bool BubbleTips::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      // Our own timing replaces the platform's.
      return watched->property(kPlaceProperty).isValid();
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
      if (current) Cancel();
      return false;
    case QEvent::Enter:
    case QEvent::HoverEnter: {
      auto* w = qobject_cast<QWidget*>(watched);
      // Enter and HoverEnter can both arrive for one widget; the test against `current` keeps the
      // second from restarting the delay.
      if (!enabled || !w || !w->property(kPlaceProperty).isValid() || w == current) return false;
      if (w->hasFocus()) return false;  // a control with the focus shows no tip
      const bool tipUp = shown.isActive();
      current = w;
      currentPlace = static_cast<Place>(w->property(kPlaceProperty).toInt());
      delay.start(tipUp ? kSwitchMs : kDelayMs);
      return false;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
      if (watched == current) {
        const bool tipUp = shown.isActive();
        delay.stop();
        QToolTip::hideText();
        current = nullptr;
        // Still "showing" for the next widget's tip, as long as this one would have stayed.
        if (!tipUp) shown.stop();
      }
      return false;
    default:
      return false;
  }
}

}  // namespace ui
