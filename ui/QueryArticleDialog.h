#pragma once
#include <cstdint>

class Articles;
class QWidget;

namespace ui {

// The "Query Article" dialog: an article's index record, read only.
void ShowQueryArticle(Articles& store, std::uint32_t articleId, QWidget* parent);

}  // namespace ui
