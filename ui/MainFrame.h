#pragma once
#include <QMainWindow>

class CConfig;
class QMdiArea;

namespace ui {

// The main frame: the child windows' area, the menu bar and the status bar.
// It takes its place from the configuration when shown and stores it, with
// the configuration, when it closes.
class CMainFrame : public QMainWindow {
  Q_OBJECT
public:
  explicit CMainFrame(CConfig& config, QWidget* parent = nullptr);
  ~CMainFrame() override;

  QMdiArea* MdiArea() const { return mdi; }
  // Shows or hides the bars as the configuration's Flags say.
  void ApplyBars();
  // Restores the stored place and shows the frame.
  void ShowAtStoredPlace();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  CConfig& config;
  QMdiArea* mdi;
};

}  // namespace ui
