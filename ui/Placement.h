#pragma once
#include "foundation/Config.h"

class QWidget;

namespace ui {

// A window's place as the configuration stores it: the normal rectangle
// (right and bottom exclusive), whether it is minimised or maximised.
// Positions of top-level windows are screen coordinates; those of child
// windows are relative to their parent.
PLACEMENT PlacementOf(const QWidget& window, const PLACEMENT& previous);
// Applies a stored place; an empty or unusable one leaves the window where
// it is. Brings the window to the top.
void ApplyPlacement(QWidget& window, const PLACEMENT& placement);

// The configuration's slots for a window.
void StorePlacement(CConfig& config, int slot, const QWidget& window);
void RestorePlacement(const CConfig& config, int slot, QWidget& window);

}  // namespace ui
