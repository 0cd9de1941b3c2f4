#pragma once
#include <QFont>

struct GROUPFONT;

namespace ui {

// A group's stored logical font as a Qt font and back. The height is taken
// as points; the old standard face stands for the desktop's own font.
QFont FontOfRecord(const GROUPFONT& record);
GROUPFONT RecordOfFont(const QFont& font);

}  // namespace ui
