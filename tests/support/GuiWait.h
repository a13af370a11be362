#pragma once
// Waiting on the windows, for the window tests and the window benchmarks alike: Qt Widgets only, no
// test framework.
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace orvane::testing {

// The visible notice (a message box), or nullptr.
inline QMessageBox* OpenNotice() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Runs a real event loop until `condition` holds or `ms` have passed; whether it holds. A real loop
// serves each worker call as it comes instead of after one of QTest::qWaitFor's 10 ms naps: for
// workers that make thousands of window calls.
inline bool WaitInEventLoop(const std::function<bool()>& condition, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(5);
  if (!condition()) loop.exec();
  return condition();
}

}  // namespace orvane::testing
