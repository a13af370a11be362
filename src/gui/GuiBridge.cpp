#include "gui/GuiBridge.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {
namespace {

struct PendingCall {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  bool ran = false;
  bool abandoned = false;  // the worker stopped waiting: `call` may no longer be touched
};

}  // namespace

bool RunOnGuiWhile(const std::function<bool()>& alive, const std::stop_token& stop, const std::function<void()>& call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || stop.stop_requested()) return false;
  if (QThread::currentThread() == app->thread()) {
    if (!alive()) return false;
    call();
    return true;
  }

  auto pending = std::make_shared<PendingCall>();
  // Posted to the application object, which outlives every window; `alive` runs on the GUI thread,
  // where windows are deleted.
  QMetaObject::invokeMethod(
      app,
      [pending, alive, stop, &call] {
        std::lock_guard lock(pending->mutex);
        if (!pending->abandoned && !stop.stop_requested() && alive()) {
          call();
          pending->ran = true;
        }
        pending->finished = true;
        pending->done.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait(lock, stop, [&] { return pending->finished; })) {
    pending->abandoned = true;
    return false;
  }
  return pending->ran;
}

struct GuiPoster::Pending {
  std::function<bool()> alive;
  std::stop_token stop;
  std::mutex mutex;
  std::vector<std::pair<int, std::function<void()>>> calls;  // in the order their keys came
  bool queued = false;                                       // a run of `calls` is on its way to the GUI thread
};

GuiPoster::GuiPoster(std::function<bool()> alive, std::stop_token stop) : pending_(std::make_shared<Pending>()) {
  pending_->alive = std::move(alive);
  pending_->stop = std::move(stop);
}

void GuiPoster::Post(int key, std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || pending_->stop.stop_requested()) return;
  {
    std::lock_guard lock(pending_->mutex);
    auto& calls = pending_->calls;
    const auto same = std::find_if(calls.begin(), calls.end(), [key](const auto& entry) { return entry.first == key; });
    if (same != calls.end()) {
      same->second = std::move(call);
    } else {
      calls.emplace_back(key, std::move(call));
    }
    if (pending_->queued) return;
    pending_->queued = true;
  }
  // One event carries every call posted until it runs; `alive` is read on the GUI thread only.
  QMetaObject::invokeMethod(
      app,
      [pending = pending_] {
        std::vector<std::pair<int, std::function<void()>>> calls;
        {
          std::lock_guard lock(pending->mutex);
          calls.swap(pending->calls);
          pending->queued = false;
        }
        for (auto& entry : calls) {
          if (pending->stop.stop_requested() || !pending->alive()) return;
          entry.second();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace orvane
