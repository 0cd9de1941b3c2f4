#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests run inside an event loop application, as the program does.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
