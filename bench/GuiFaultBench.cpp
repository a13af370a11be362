// Peak memory of the windows against one hostile kind of answer (bench/memory_bench.sh runs it):
// fault_service (beside this program) serves the scenario in a child process, so that its memory
// is not counted; the windows run offscreen in this process. search-page searches for "k"; every
// other scenario opens album 900 and, once its track list has loaded, saves the whole album and
// waits for its cover.
// Prints how it ended and this process's peak resident memory.
// usage: gui_fault_bench SCENARIO   (run with QT_QPA_PLATFORM=offscreen where there is no display)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gui/DetailsWindow.h"
#include "gui/MainWindow.h"
#include "gui/ResultsWindow.h"
#include "gui/WindowConfig.h"
#include "http/HttpClient.h"
#include "platform/WorkerPool.h"
#include "support/GuiWait.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::OpenNotice;
using orvane::testing::WaitInEventLoop;

double PeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// A search for "k": how its caption ended.
std::string Search(const orvane::WindowConfig& config) {
  auto* main = new orvane::MainWindow(config);
  main->setAttribute(Qt::WA_DeleteOnClose);
  main->show();
  main->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("k"));
  auto* button = main->findChild<QPushButton*>(QStringLiteral("按钮1"));
  button->click();
  const auto caption = [] {
    orvane::ResultsWindow* results = orvane::ResultsWindow::Instance();
    return results == nullptr ? QString() : results->windowTitle();
  };
  const bool ended = WaitInEventLoop([&] { return button->isEnabled() && !caption().isEmpty(); }, 120000);
  const std::string text = ended ? caption().toStdString() : "the search did not end";
  main->close();
  return text;
}

// Album 900 opened, then saved whole once its track list loaded: how each ended.
std::string OpenAndSave(const orvane::WindowConfig& config, const std::string& host) {
  orvane::DetailsWindow::OpenAlbumDetails(
      config, orvane::MakeAlbumResult(
                  {"k album", "1", "80", "", "http://" + host + "/album/900", "http://" + host + "/covers/900.png"}));
  orvane::DetailsWindow* window = orvane::DetailsWindow::Instance();
  const QString loaded = QStringLiteral("章节列表-已加载完成");
  const QString failed = QStringLiteral("章节列表-加载失败");
  const auto ended = [&] { return window->ChapterList()->text() == loaded || window->ChapterList()->text() == failed; };
  if (!WaitInEventLoop(ended, 120000)) {
    return "the track list did not end";
  }
  std::string text = window->ChapterList()->text().toStdString();
  if (window->ChapterList()->text() == loaded) {
    window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    if (WaitInEventLoop([] { return OpenNotice() != nullptr; }, 600000)) {
      text += "; " + OpenNotice()->text().toStdString();
      OpenNotice()->close();
    } else {
      text += "; the download did not end";
    }
  }
  // The cover comes on its own; a refused one never shows.
  auto* cover = window->findChild<QLabel*>(QStringLiteral("headImg"));
  text += WaitInEventLoop([cover] { return !cover->pixmap().isNull(); }, 10000) ? "; cover shown" : "; no cover";
  window->close();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "plain";
  const fs::path service = fs::path(argv[0]).parent_path() / "fault_service";
  int report[2];
  int keep[2];
  if (::pipe(report) != 0 || ::pipe(keep) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::dup2(keep[0], STDIN_FILENO);
    ::dup2(report[1], STDOUT_FILENO);
    ::close(report[0]);
    ::close(keep[1]);
    ::execl(service.c_str(), service.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(report[1]);
  ::close(keep[0]);
  char buffer[64] = {};
  const ssize_t got = ::read(report[0], buffer, sizeof(buffer) - 1);
  if (got <= 0) return 1;
  std::string host(buffer, static_cast<std::size_t>(got));
  host.pop_back();

  std::signal(SIGPIPE, SIG_IGN);
  const orvane::http::ClientLibrary client;
  const fs::path folder = fs::temp_directory_path() / ("orvane-gui-fault-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    QApplication app(argc, argv);
    orvane::WindowConfig config;
    config.service = {host, host};
    config.folders = {folder, folder};
    const std::string outcome = scenario == "search-page" ? Search(config) : OpenAndSave(config, host);
    std::printf("%s: %s; peak memory %.1f MiB\n", scenario.c_str(), outcome.c_str(), PeakMib());
    orvane::WorkerPool::Instance().StopAll(std::chrono::seconds(5));
  }
  fs::remove_all(folder);
  ::close(keep[1]);
  ::waitpid(child, nullptr, 0);
  return 0;
}
