/*
 * Presents the painted article list to assistive tools as a list with one item for each row on the
 * page. The factory recognises the list's area and gives it a ListAccessible, which makes
 * RowAccessible items as they are asked for. An item stands for a position on the page, not for an
 * article: it asks the view each time, so scrolling changes what it reports. Both classes hold the
 * view by QPointer and answer emptily once it is gone.
 */
#include "ui/ArticleListAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

#include "ui/ArticleListView.h"

namespace ui {
namespace {

class ListAccessible;

// One row of the page. It stays registered while the list lives and is
// invalid while the page has no such row.
class RowAccessible : public QAccessibleInterface {
public:
  RowAccessible(ListAccessible* list, ArticleListView* view, int row) : list(list), view(view), row(row) {}

  // A shorter page makes the item invalid without deleting it; it becomes valid again when the
  // page grows back.
  bool isValid() const override { return view && row < view->PageRowCount(); }
  // Rows are painted, not widgets, so there is no object to return.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view ? view->ListArea()->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? view->PageRowText(row) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = view->PageRowRect(row);
    // PageRowRect is relative to the area, while accessibility wants screen coordinates. Only the
    // corner is mapped, as the size stays the same.
    return QRect(view->ListArea()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.multiSelectable = true;
    s.focusable = true;
    s.selected = view->PageRowSelected(row);
    // The current row counts as focused only while the area itself has the keyboard focus.
    s.focused = view->ListArea()->hasFocus() && view->PageRowCurrent(row);
    return s;
  }

private:
  ListAccessible* list;
  QPointer<ArticleListView> view;
  int row;
};

class ListAccessible : public QAccessibleWidget {
public:
  ListAccessible(QWidget* area, ArticleListView* view)
      : QAccessibleWidget(area, QAccessible::List), view(view) {}
  ~ListAccessible() override {
    // Registered interfaces belong to Qt's cache, so they are removed by id here; they hold a
    // plain pointer to this list and must not outlive it.
    for (QAccessible::Id id : rows) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return view ? view->PageRowCount() : 0; }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Items are made in order up to the index asked for, so rows[i] is always the id of row i.
    // Asking for child 4 first registers rows 0 to 4, and later calls reuse them.
    while (rows.size() <= static_cast<std::size_t>(index)) {
      auto* row = new RowAccessible(const_cast<ListAccessible*>(this), view, static_cast<int>(rows.size()));
      rows.push_back(QAccessible::registerAccessibleInterface(row));
    }
    return QAccessible::accessibleInterface(rows[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (QAccessible::accessibleInterface(rows[i]) == c) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!view) return nullptr;
    const QPoint local = view->ListArea()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
      if (view->PageRowRect(i).contains(local)) return child(i);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    for (int i = 0; i < childCount(); ++i)
      if (view->PageRowCurrent(i)) return child(i);
    return nullptr;
  }

private:
  QPointer<ArticleListView> view;
  mutable std::vector<QAccessible::Id> rows;
};

QAccessibleInterface* RowAccessible::parent() const { return list; }

}  // namespace

QAccessibleInterface* ArticleListAccessibleFactory(const QString&, QObject* object) {
  auto* area = qobject_cast<QWidget*>(object);
  auto* view = area ? qobject_cast<ArticleListView*>(area->parentWidget()) : nullptr;
  // Area declares no Q_OBJECT, so its class name is just that of QWidget and cannot identify it.
  // The parent and ListArea() are checked instead; null leaves any other widget to Qt's other
  // factories.
  if (!view || view->ListArea() != area) return nullptr;
  return new ListAccessible(area, view);
}

}  // namespace ui
