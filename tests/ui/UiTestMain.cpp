#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A test that took the frame's exit route ended the application's event
// loop, and every loop started after it (a dialog's) would end at once: a
// short run of the application loop before each test clears that.
class FreshEventLoop : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
  }
};

}  // namespace

// The widget tests need a widget application (offscreen in CI).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEventLoop);
  return RUN_ALL_TESTS();
}
