#pragma once
// Message boxes of the program. A notice belongs to the window it speaks for: it opens centred on it
// and closes with it. None keeps the program alive.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <stop_token>

namespace orvane {

// On the GUI thread: shows the notice modal to every window of the program and returns at once; the
// windows are usable again when the user closes it. Without an owner it opens centred on the screen.
void ShowNotice(const QString& text, const QString& title, QMessageBox::Icon icon, QWidget* owner = nullptr);

// From a worker: shows the notice without blocking any window and waits until the user closes it.
// `owner` is asked on the GUI thread; false when it gives nullptr (the window is gone) or `stop` was
// requested before the notice was closed (the worker then ends quietly).
bool ShowNoticeAndWait(const std::function<QWidget*()>& owner, const std::stop_token& stop, const QString& text,
                       const QString& title, QMessageBox::Icon icon);

template <typename Window>
bool ShowNoticeAndWait(const QPointer<Window>& window, const std::stop_token& stop, const QString& text,
                       const QString& title, QMessageBox::Icon icon) {
  return ShowNoticeAndWait([window]() -> QWidget* { return window.data(); }, stop, text, title, icon);
}

}  // namespace orvane
