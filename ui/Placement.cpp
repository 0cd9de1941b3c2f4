/*
 * Converts between a widget's geometry and window state and the PLACEMENT record kept in the
 * configuration's slots. Storing first reads the slot's old record, so that fields Qt does not
 * supply survive, then overwrites the state and the rectangle. Restoring reads the slot and
 * applies it to the widget.
 */
#include "ui/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ui {
namespace {

constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kRestoreToMaximized = 2;
constexpr int kSmallest = 50;  // a rectangle smaller than this is not a window's

// Qt defines normalGeometry only for top-level widgets, so a child gives its current geometry.
QRect NormalRect(const QWidget& w) { return w.isWindow() ? w.normalGeometry() : w.geometry(); }

}  // namespace

PLACEMENT PlacementOf(const QWidget& window, const PLACEMENT& previous) {
  PLACEMENT p = previous;  // the minimised and maximised positions have no use here; kept as they were
  const Qt::WindowStates state = window.windowState();
  p.showCmd = state & Qt::WindowMinimized ? kShowMinimized : state & Qt::WindowMaximized ? kShowMaximized : kShowNormal;
  // Set only when both states are on; ApplyPlacement then sets both again, so undoing the
  // minimising returns to maximised.
  p.flags = (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? kRestoreToMaximized : 0;
  QRect r = NormalRect(window);
  if (!r.isValid()) r = window.geometry();
  p.left = r.x();
  p.top = r.y();
  // Computed from the width because QRect::right() is one less: x 10 and width 200 store 210, not
  // 209.
  p.right = r.x() + r.width();
  p.bottom = r.y() + r.height();
  return p;
}

void ApplyPlacement(QWidget& window, const PLACEMENT& p) {
  const int width = p.right - p.left;
  const int height = p.bottom - p.top;
  if (!IsPlacementEmpty(p) && width >= kSmallest && height >= kSmallest) {
    QRect r(p.left, p.top, width, height);
    // A place on a screen that is no longer there keeps only its size.
    if (window.isWindow() && !QGuiApplication::screenAt(r.center())) r.moveTopLeft(window.geometry().topLeft());
    // The geometry goes in before the state, so that it becomes the rectangle a maximised window
    // returns to.
    window.setGeometry(r);
    Qt::WindowStates state = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (p.showCmd == kShowMaximized) state |= Qt::WindowMaximized;
    if (p.showCmd == kShowMinimized) {
      state |= Qt::WindowMinimized;
      if (p.flags & kRestoreToMaximized) state |= Qt::WindowMaximized;
    }
    window.setWindowState(state);
  }
  window.raise();
  if (window.isWindow()) window.activateWindow();
}

void StorePlacement(CConfig& config, int slot, const QWidget& window) {
  PLACEMENT previous{};
  if (slot >= 1 && slot <= 9) config.GetPlacement(slot, previous);
  config.StorePlacement(slot, PlacementOf(window, previous));
}

void RestorePlacement(const CConfig& config, int slot, QWidget& window) {
  PLACEMENT p{};
  config.GetPlacement(slot, p);
  ApplyPlacement(window, p);
}

}  // namespace ui
