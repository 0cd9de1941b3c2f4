#pragma once
#include <QDialog>

namespace ui {

// What the About box shows, without its button: also the configuration
// sheet's "A)bout" page.
QWidget* AboutContents(QWidget* parent);

// "About Quorvel": the version, the build date, the system it runs on and
// two links that open in the desktop's browser.
class AboutBox : public QDialog {
  Q_OBJECT
public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace ui
