#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "gui/MainWindow.h"
#include "gui/WindowConfig.h"
#include "http/HttpClient.h"
#include "library/DownloadFolder.h"
#include "platform/MessagePump.h"
#include "platform/TerminationSignals.h"
#include "platform/WorkerPool.h"

namespace {

void PumpGuiThread() {
  if (QCoreApplication* app = QCoreApplication::instance();
      app != nullptr && QThread::currentThread() == app->thread()) {
    QCoreApplication::processEvents();
  }
}

// SIGINT, SIGTERM and SIGHUP end the event loop like closing the last window, so the program stops
// its workers and removes their temporary files on the way out.
void QuitOnTerminationSignals() {
  if (!orvane::CatchTerminationSignals()) return;
  auto* notifier =
      new QSocketNotifier(orvane::TerminationSignalFd(), QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    while (orvane::TakeTerminationSignal() != 0) {
    }
    QCoreApplication::quit();
  });
}

// A lost display ends the program through exit() from inside the window toolkit: the workers are
// stopped there too, so that their transfers abort and their temporary files go.
void StopWorkers() { orvane::WorkerPool::Instance().StopAll(std::chrono::seconds(5)); }

// The hosts from the environment; downloads beside the program or in the user's music folder, with
// the usual transfers and retries.
orvane::WindowConfig WindowConfigFromEnvironment() {
  orvane::WindowConfig config;
  config.service = orvane::ServiceFromEnvironment();
  config.folders.program = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  config.folders.music = orvane::UserMusicFolder(orvane::UserFolders::FromEnvironment());
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const orvane::http::ClientLibrary clientLibrary;
  QApplication app(argc, argv);
  orvane::InstallMessagePump(PumpGuiThread);
  QuitOnTerminationSignals();
  orvane::WorkerPool::Instance();  // made first, so that it outlives StopWorkers at exit
  std::atexit(StopWorkers);

  (new orvane::MainWindow(WindowConfigFromEnvironment()))->show();
  const int result = QApplication::exec();

  // Workers still running are stopped: their transfers abort and their temporary files go.
  if (!orvane::WorkerPool::Instance().StopAll(std::chrono::seconds(5))) std::quick_exit(result);
  return result;
}
