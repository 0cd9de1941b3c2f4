#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QStatusBar>

#include "platform/UiHost.h"
#include "ui/QtUiHost.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::SetAppTitle("Quorvel");
  ui::QtUiHost host;
  platform::SetUiHost(&host);
  QMainWindow frame;
  frame.setWindowTitle("Quorvel");
  frame.setCentralWidget(new QMdiArea);
  frame.statusBar()->showMessage("Ready");
  frame.show();
  int rc = app.exec();
  platform::SetUiHost(nullptr);
  return rc;
}
