#pragma once
#include <QString>

namespace ui {

// Each command's string: its status-bar prompt, a line break, its tip. A
// string without a line break serves as both; one that is only a line break
// gives neither. Empty for an id without a string.
QString CommandString(int id);
// The part before the last line break (the whole string without one).
QString CommandPrompt(int id);
// The part after the last line break (the whole string without one).
QString CommandTip(int id);

// The same cuts on any text, as the first status pane applies them.
QString PromptPart(const QString& text);
QString TipPart(const QString& text);

}  // namespace ui
