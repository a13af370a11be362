/*
 * Gives windows their fixed frame and a start centred on the screen, and brings an existing window
 * forward.
 */
#include "gui/WindowSetup.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvane {

void SetUpFixedWindow(QWidget* window, const QString& caption, int width, int height) {
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
  window->setWindowTitle(caption);
  window->setFixedSize(width, height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Centres the window in the screen's full geometry: a 1920x1080 screen at 0,0 and a 500x300
    // window give 710,390.
    window->move(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2);
  }
}

void BringToFront(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace orvane
