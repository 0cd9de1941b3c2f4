#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace ui {

// The painted article list as screen readers and GUI robots see it: a list
// whose items are the rows on the page, each named by its row's text
// (servers, date, lines, subject, from) and selected as the row is. The
// view installs the factory; Qt asks it for the list's area.
QAccessibleInterface* ArticleListAccessibleFactory(const QString& className, QObject* object);

}  // namespace ui
