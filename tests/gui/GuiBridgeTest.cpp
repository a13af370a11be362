// The bridge between workers and windows, and the pool that owns the workers.
#include "gui/GuiBridge.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/Notice.h"
#include "platform/WorkerPool.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Runs `work` on a worker thread while the GUI thread's event loop serves it; returns when done.
void OnWorker(const std::function<void(std::stop_token)>& work, std::stop_source* source = nullptr) {
  // Set by the worker and polled by the GUI thread, so it is atomic.
  std::atomic<bool> done = false;
  // The job captures work and done by reference, which is why this function returns only after the
  // worker has finished.
  std::stop_source started = WorkerPool::Instance().Start([&](std::stop_token stop) {
    work(stop);
    done = true;
  });
  // Hands the worker's stop source to the caller, so a test can stop it later.
  if (source != nullptr) *source = started;
  // qWaitFor keeps the GUI thread's event loop running while it polls, so a call the worker posts
  // with RunOnGui gets served. The limit is 10 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
  // done is set before the job returns to the pool, so the pool is also waited on until it is
  // idle.
  ASSERT_TRUE(WorkerPool::Instance().WaitIdle(5s));
}

TEST(GuiBridge, RunsTheCallOnTheGuiThreadWhileTheWorkerWaits) {
  auto* label = new QLabel;
  QPointer<QLabel> window(label);
  bool ran = false;
  std::thread::id where;
  OnWorker([&](std::stop_token stop) {
    // RunOnGui blocks the worker until the call has run on the GUI thread, then returns true.
    ran = RunOnGui(window, stop, [&] {
      where = std::this_thread::get_id();
      label->setText(QStringLiteral("x"));
    });
  });
  EXPECT_TRUE(ran);
  // The id matches the test's own thread, so the call ran on the GUI thread and not on the worker.
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(label->text(), QStringLiteral("x"));
  delete label;
}

TEST(GuiBridge, ACallOnTheGuiThreadRunsDirectly) {
  QLabel label;
  QPointer<QLabel> window(&label);
  // Called from the GUI thread itself with an empty stop token, the call runs in place, without
  // any event loop.
  EXPECT_TRUE(RunOnGui(window, {}, [&] { label.setText(QStringLiteral("direct")); }));
  EXPECT_EQ(label.text(), QStringLiteral("direct"));
}

TEST(GuiBridge, AWindowThatIsGoneStopsTheWorkerQuietly) {
  QPointer<QLabel> window(new QLabel);
  // The window is gone before the worker starts, so the QPointer is already null when RunOnGui
  // checks it.
  delete window.data();
  bool ran = true;
  bool called = false;
  OnWorker([&](std::stop_token stop) { ran = RunOnGui(window, stop, [&] { called = true; }); });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(called);
}

TEST(GuiBridge, AStopWhileWaitingReturnsAtOnceAndTheCallNeverRuns) {
  QLabel label;
  QPointer<QLabel> window(&label);
  std::atomic<bool> waiting = false;
  std::atomic<bool> returned = false;
  bool ran = true;
  bool called = false;
  // Started directly rather than through OnWorker, so no event loop is running to serve the posted
  // call.
  std::stop_source source = WorkerPool::Instance().Start([&](std::stop_token stop) {
    waiting = true;
    ran = RunOnGui(window, stop, [&] { called = true; });
    returned = true;
  });
  // The GUI thread does not serve the call: the worker is woken by its stop alone.
  while (!waiting) std::this_thread::sleep_for(1ms);
  // Gives the worker time to get past setting waiting and into RunOnGui's wait before the stop is
  // requested.
  std::this_thread::sleep_for(50ms);
  source.request_stop();
  ASSERT_TRUE(WorkerPool::Instance().WaitIdle(5s));
  EXPECT_TRUE(returned);
  // A stop during the wait makes RunOnGui return false.
  EXPECT_FALSE(ran);
  QApplication::processEvents();  // the call that was posted finds its worker gone
  EXPECT_FALSE(called);
}

TEST(GuiBridge, AWorkerNoticeHoldsUpOnlyItsWorker) {
  QLabel label;
  QPointer<QLabel> window(&label);
  std::atomic<bool> closed = false;
  WorkerPool::Instance().Start([&](std::stop_token stop) {
    // ShowNoticeAndWait returns true only after the box is closed by its button. Until then only
    // this worker is held; the GUI thread goes on.
    closed = ShowNoticeAndWait(window, stop, QStringLiteral("text"), QStringLiteral("title"), QMessageBox::Warning);
  });
  QMessageBox* box = nullptr;
  // The poll keeps the event loop running, so the box the worker asked for can be shown and found
  // among the top-level widgets.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (auto* found = qobject_cast<QMessageBox*>(widget); found != nullptr && found->isVisible()) box = found;
        }
        return box != nullptr;
      },
      5000));
  // A non-modal box leaves the other windows usable, and without WA_QuitOnClose closing it cannot
  // end the program.
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_FALSE(closed);
  // Clicking OK is what lets ShowNoticeAndWait return true.
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.load(); }, 5000));
  EXPECT_TRUE(WorkerPool::Instance().WaitIdle(5s));
}

TEST(GuiBridge, AStoppedWorkersNoticeCloses) {
  QLabel label;
  QPointer<QLabel> window(&label);
  std::atomic<bool> returned = false;
  bool closed = true;
  std::stop_source source = WorkerPool::Instance().Start([&](std::stop_token stop) {
    closed = ShowNoticeAndWait(window, stop, QStringLiteral("text"), QStringLiteral("title"), QMessageBox::Warning);
    returned = true;
  });
  // Reports whether any visible message box is open.
  const auto openBox = [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) return true;
    }
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(openBox, 5000));
  // Stopping the worker while its box is shown makes ShowNoticeAndWait return false and closes the
  // box.
  source.request_stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !openBox(); }, 5000));
  EXPECT_TRUE(WorkerPool::Instance().WaitIdle(5s));
}

TEST(WorkerPool, StopAllEndsEveryWorker) {
  std::atomic<int> ended = 0;
  // Each of the three workers loops until its own stop token is stopped.
  for (int i = 0; i < 3; ++i) {
    WorkerPool::Instance().Start([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      ++ended;
    });
  }
  // The workers never end on their own, so a short WaitIdle times out and returns false.
  EXPECT_FALSE(WorkerPool::Instance().WaitIdle(20ms));
  // StopAll stops every running worker and returns true once all have ended within the limit; by
  // then all three counted up.
  EXPECT_TRUE(WorkerPool::Instance().StopAll(5s));
  EXPECT_EQ(ended, 3);
}

// A worker posts and goes on; while the GUI thread is busy, later calls of a key take the place of
// earlier ones, so the GUI thread runs only the latest of each, in the order the keys came.
TEST(GuiPoster, PostsWithoutWaitingAndKeepsOnlyTheLatestCallOfAKey) {
  QLabel label;
  QPointer<QLabel> window(&label);
  std::vector<std::string> ran;
  std::thread::id where;
  std::thread worker([&] {
    // An empty stop token: these posts are dropped only if the window goes.
    GuiPoster poster(window, {});
    for (int i = 1; i <= 1000; ++i) {
      // Key 7 is posted 1000 times. Each post replaces the earlier call of the same key that is
      // still waiting, so only i == 1000 runs.
      poster.Post(7, [&ran, &where, i] {
        ran.push_back("seven:" + std::to_string(i));
        where = std::this_thread::get_id();
      });
      // Key 3 arrives after the first key-7 post. The order of first arrival holds, so seven runs
      // before three even though its call was replaced afterwards.
      if (i == 1) poster.Post(3, [&ran] { ran.push_back("three"); });
    }
  });
  worker.join();  // every post returned while the GUI thread ran nothing
  EXPECT_TRUE(ran.empty());
  QApplication::processEvents();
  // One round of event processing runs both waiting calls, on the GUI thread.
  EXPECT_EQ(ran, (std::vector<std::string>{"seven:1000", "three"}));
  EXPECT_EQ(where, std::this_thread::get_id());

  // Once they have run, the next post goes out again.
  std::thread([&] { GuiPoster(window, {}).Post(7, [&ran] { ran.push_back("again"); }); }).join();
  QApplication::processEvents();
  EXPECT_EQ(ran.back(), "again");
}

TEST(GuiPoster, CallsForAWindowThatIsGoneOrAStoppedWorkerAreDropped) {
  QPointer<QLabel> window(new QLabel);
  QLabel shown;
  std::stop_source stop;
  int ran = 0;
  std::thread([&] {
    // This post's window is deleted before the GUI thread gets to it.
    GuiPoster(window, {}).Post(1, [&ran] { ++ran; });
    // This post's window stays, but its worker's stop is requested before the GUI thread gets to
    // it.
    GuiPoster(QPointer<QLabel>(&shown), stop.get_token()).Post(1, [&ran] { ++ran; });
  }).join();
  delete window.data();
  stop.request_stop();
  QApplication::processEvents();
  // Deferred deletions are delivered too, which processEvents does not do here, so nothing posted
  // is still waiting when the count is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace orvane
