#include "gui/Notice.h"

#include <QCoreApplication>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "gui/GuiBridge.h"

namespace orvane {
namespace {

// A box with a parent window opens centred on it and is deleted with it.
QMessageBox* MakeBox(const QString& text, const QString& title, QMessageBox::Icon icon, Qt::WindowModality modality,
                     QWidget* owner) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAttribute(Qt::WA_QuitOnClose, false);
  box->setWindowModality(modality);
  return box;
}

// A message box takes its final size as it is shown, after Qt placed it for the size it had before:
// it is centred on its window again once shown.
void ShowCentred(QMessageBox* box) {
  box->show();
  if (const QWidget* owner = box->parentWidget()) {
    box->setGeometry(QRect(owner->geometry().center() - box->rect().center(), box->size()));  // the frame aside
  }
}

struct Closed {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool closed = false;
  QPointer<QMessageBox> box;  // touched on the GUI thread only
  void Set() {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
  }
};

}  // namespace

void ShowNotice(const QString& text, const QString& title, QMessageBox::Icon icon, QWidget* owner) {
  ShowCentred(MakeBox(text, title, icon, Qt::ApplicationModal, owner));
}

bool ShowNoticeAndWait(const std::function<QWidget*()>& owner, const std::stop_token& stop, const QString& text,
                       const QString& title, QMessageBox::Icon icon) {
  auto closed = std::make_shared<Closed>();
  const bool shown = RunOnGuiWhile([&] { return owner() != nullptr; }, stop,
                                   [&] {
                                     QMessageBox* box = MakeBox(text, title, icon, Qt::NonModal, owner());
                                     // A box deleted while visible emits no finished(), so both count as closed.
                                     QObject::connect(box, &QMessageBox::finished, [closed] { closed->Set(); });
                                     QObject::connect(box, &QObject::destroyed, [closed] { closed->Set(); });
                                     closed->box = box;
                                     ShowCentred(box);
                                   });
  if (!shown) return false;
  std::unique_lock lock(closed->mutex);
  if (closed->changed.wait(lock, stop, [&] { return closed->closed; })) return true;
  // The worker was stopped: its notice has nothing left to report.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [closed] {
        if (!closed->box.isNull()) closed->box->close();
      },
      Qt::QueuedConnection);
  return false;
}

}  // namespace orvane
