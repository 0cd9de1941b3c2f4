#pragma once
#include <cstdint>

class QWidget;

namespace ui {

// "Read Article for Manual Decode": the article's lines numbered "%05ld: ",
// with OK, Remove and Query. True when the user chose Remove.
bool ReadForManualDecode(int group, std::uint32_t articleId, QWidget* parent);

}  // namespace ui
