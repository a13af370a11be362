#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const orvane::http::ClientLibrary clientLibrary;
  // Window tests need no display unless one is asked for (also when CTest lists the tests).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Tests open and close windows freely; the application must outlive each of them.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
