/*
 * Converts between GROUPFONT records and QFont.
 */
#include "servers/GroupTable.h"

#include "ui/GroupFont.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui {

// An empty face, a zero height or a zero weight keeps the application font's value. The sign of
// the height is ignored: -12 and 12 both give 12 points.
QFont FontOfRecord(const GROUPFONT& r) {
  QFont font = QApplication::font();
  const std::string face = FieldText(r.FaceName);
  if (!face.empty() && face != "MS Sans Serif") font.setFamily(QString::fromStdString(face));
  if (r.Height) font.setPointSize(std::abs(r.Height));
  if (r.Weight) font.setWeight(static_cast<QFont::Weight>(std::clamp(r.Weight, 100, 900)));
  font.setItalic(r.Italic);
  font.setUnderline(r.Underline);
  font.setStrikeOut(r.StrikeOut);
  return font;
}

GROUPFONT RecordOfFont(const QFont& font) {
  GROUPFONT r;
  std::memset(&r, 0, sizeof r);
  // pointSize is -1 for a font sized in pixels; 8 is stored then.
  r.Height = font.pointSize() > 0 ? font.pointSize() : 8;
  r.Weight = font.weight();
  r.Italic = font.italic();
  r.Underline = font.underline();
  r.StrikeOut = font.strikeOut();
  r.PitchAndFamily = 2;
  CopyField(r.FaceName, font.family().toStdString());
  return r;
}

}  // namespace ui
