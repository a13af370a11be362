// Peak memory of the details window saving one large track, as the program does it: the window
// (offscreen) in this process, the sample service in a child process so that its memory is not
// counted. Prints this process's peak resident memory before and after the download.
// usage: gui_memory_bench [MiB]   (run with QT_QPA_PLATFORM=offscreen where there is no display)
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SampleService.h"
#include "gui/DetailsWindow.h"
#include "gui/WindowConfig.h"
#include "platform/WorkerPool.h"
#include "support/GuiWait.h"

namespace {

namespace fs = std::filesystem;
using orvane::sample::SampleService;
using orvane::testing::OpenNotice;
using orvane::testing::WaitInEventLoop;

// RUSAGE_SELF covers only this process, so the child's service is not counted; on Linux ru_maxrss
// is in KiB and never decreases, so main divides by 1024 for MiB.
long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The child: serves one album of one track until the parent's end of `keep` closes.
[[noreturn]] void Serve(std::size_t bytes, int report, int keep) {
  // One album with id 7 and one track of `bytes` bytes; main opens /album/7 and expects the file
  // under the album and track titles.
  orvane::sample::Catalogue catalogue;
  orvane::sample::Album album;
  album.id = "7";
  album.title = "Large";
  orvane::sample::Track track;
  track.id = "7001";
  track.title = "One large track";
  track.audioSize = bytes;
  album.tracks.push_back(track);
  catalogue.albums.push_back(album);
  {
    SampleService service(catalogue);
    // The newline marks the end of the host for the parent, which strips it with pop_back.
    const std::string host = service.Host() + "\n";
    if (::write(report, host.data(), host.size()) < 0) std::_Exit(1);
    char byte;
    // Blocks until the parent closes its write end of `keep` (read gives 0) or fails; the service
    // lives until then.
    while (::read(keep, &byte, 1) > 0) {
    }
  }
  // std::_Exit skips atexit handlers and stdio flushing copied from the parent by fork.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // Size in MiB, 1024 by default; `mib << 20` makes bytes, so 1024 gives 1073741824.
  const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 1024;
  int report[2];
  int keep[2];
  // `report` carries the host from child to parent; `keep` stays open in the parent so the child
  // keeps serving.
  if (::pipe(report) != 0 || ::pipe(keep) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(report[0]);
    ::close(keep[1]);
    // Serve never returns.
    Serve(mib << 20, report[1], keep[0]);
  }
  ::close(report[1]);
  ::close(keep[0]);
  char buffer[64] = {};
  // One read of up to 63 bytes, leaving the final zero in place.
  const ssize_t got = ::read(report[0], buffer, sizeof(buffer) - 1);
  if (got <= 0) return 1;
  std::string host(buffer, static_cast<std::size_t>(got));
  host.pop_back();

  // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int result = 1;
  // The process id keeps concurrent runs in separate folders.
  const fs::path folder = fs::temp_directory_path() / ("orvane-memory-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    // QApplication and the window live in this block, so they are gone before the folder is
    // removed and the child is released.
    QApplication app(argc, argv);
    orvane::WindowConfig config;
    config.service = {host, host};
    config.folders = {folder, folder};
    orvane::DetailsWindow::OpenAlbumDetails(
        config, orvane::MakeAlbumResult({"Large", "1", "1", "", "http://" + host + "/album/7", ""}));
    orvane::DetailsWindow* window = orvane::DetailsWindow::Instance();
    const auto loaded = [window] {
      return window->VideoList() != nullptr && window->ChapterList()->text() == QStringLiteral("章节列表-已加载完成");
    };
    // Waits up to 20 s for the track list; the peak is sampled only after it loads.
    if (WaitInEventLoop(loaded, 20000)) {
      const long before = PeakKib();
      QElapsedTimer timer;
      timer.start();
      window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
      // Up to 600000 ms, ten minutes, for the notice that ends the download.
      if (WaitInEventLoop([] { return OpenNotice() != nullptr; }, 600000)) {
        const double seconds = static_cast<double>(timer.elapsed()) / 1000;
        const QString notice = OpenNotice()->text();
        std::error_code error;
        // The error_code form of file_size reports a missing file instead of throwing.
        const auto size = fs::file_size(folder / "Large" / "One large track.m4a", error);
        std::printf("%zu MiB track saved in %.1f s (%s): %s\n", mib, seconds, notice.toUtf8().constData(),
                    !error && size == (mib << 20) ? "complete" : "INCOMPLETE");
        std::printf(
            "peak memory of the window's process: %.1f MiB before the download, %.1f MiB at its end"
            " (target <= 64)\n",
            static_cast<double>(before) / 1024, static_cast<double>(PeakKib()) / 1024);
        // Exit code 0 only when the saved file has exactly `mib << 20` bytes.
        result = !error && size == (mib << 20) ? 0 : 1;
        OpenNotice()->close();
      } else {
        std::fprintf(stderr, "the download did not end\n");
      }
    } else {
      std::fprintf(stderr, "the track list did not load\n");
    }
    window->close();
    // Waits up to 5 s for the workers to stop before the application is destroyed.
    orvane::WorkerPool::Instance().StopAll(std::chrono::seconds(5));
  }
  fs::remove_all(folder);
  ::close(keep[1]);
  ::waitpid(child, nullptr, 0);
  curl_global_cleanup();
  return result;
}
