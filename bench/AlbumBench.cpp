// The program's album download and search against the curl command-line tool fetching the same
// addresses in one process over one kept connection (curl -K), alternately in one run, on a loopback
// sample service that answers every request after a delay and charges a delay for every new
// connection (a handshake's round trip). Prints the median wall time of each, their ratio and the
// connections each opened. Both sides run as child processes, so both pay a process start.
//
// usage: album_bench [--runs N] [--search-runs N] [--tracks N] [--audio-kib N] [--delay-ms N] [--pages N]
//                    [--client PATH] [--against curl|aria2c]
// --against aria2c compares the album download as the windows run it (several tracks at once) with
// aria2c -j8 over the same addresses, and nothing else.
// A search takes milliseconds, so it runs many more times than the album (51 by default).
// The program's side is album_bench_client beside it (or PATH: one built from another version),
// which links the program's core alone.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AlbumBenchShared.h"
#include "SampleService.h"

namespace {

namespace fs = std::filesystem;
using bench::kAlbumId;
using bench::kKeyword;
using bench::TrackId;
using orvane::sample::Album;
using orvane::sample::Catalogue;
using orvane::sample::Fault;
using orvane::sample::SampleService;
using orvane::sample::Track;
using Clock = std::chrono::steady_clock;

// Wall time of one shell command; exits the benchmark when it fails.
double Time(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Side {
  std::vector<double> seconds;
  std::vector<std::size_t> connections;
};

// Runs `ours` and the reference tool alternately, counting the connections each opened on the service.
void Compare(const char* title, SampleService& service, int runs, const std::function<std::string(int)>& ours,
             const std::function<std::string(int)>& curl, const char* tool = "curl") {
  Side program;
  Side reference;
  for (int run = 1; run <= runs; ++run) {
    for (Side* side : {&program, &reference}) {
      const std::string command = side == &program ? ours(run) : curl(run);
      const std::size_t before = service.Connections();
      side->seconds.push_back(Time(command));
      side->connections.push_back(service.Connections() - before);
    }
    if (runs > 10) continue;  // many short runs: the medians say enough
    std::printf("  run %d: program %.4f s (%zu connections), %s %.4f s (%zu connections)\n", run,
                program.seconds.back(), program.connections.back(), tool, reference.seconds.back(),
                reference.connections.back());
    std::fflush(stdout);
  }
  const double oursMedian = Median(program.seconds);
  const double curlMedian = Median(reference.seconds);
  std::printf("%s\n  median: program %.4f s, %s %.4f s, ratio program/%s %.3f\n", title, oursMedian, tool, curlMedian,
              tool, oursMedian / curlMedian);
  std::printf("  connections per run: program %zu..%zu, %s %zu..%zu\n",
              *std::min_element(program.connections.begin(), program.connections.end()),
              *std::max_element(program.connections.begin(), program.connections.end()), tool,
              *std::min_element(reference.connections.begin(), reference.connections.end()),
              *std::max_element(reference.connections.begin(), reference.connections.end()));
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<std::string> args(argv + 1, argv + argc);

  int runs = 5, searchRuns = 51, tracks = 150, audioKib = 300, delayMs = 25, pages = 50;
  std::string client = (fs::canonical("/proc/self/exe").parent_path() / "album_bench_client").string();
  bool aria2c = false;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--client") client = args[i + 1];
    if (args[i] == "--against") aria2c = args[i + 1] == "aria2c";
    const int value = std::atoi(args[i + 1].c_str());
    if (args[i] == "--runs") runs = value;
    else if (args[i] == "--search-runs") searchRuns = value;
    else if (args[i] == "--tracks") tracks = value;
    else if (args[i] == "--audio-kib") audioKib = value;
    else if (args[i] == "--delay-ms") delayMs = value;
    else if (args[i] == "--pages") pages = value;
  }
  if (aria2c && std::system("aria2c --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "aria2c is missing: apt-get install aria2 (it is needed for this benchmark only)\n");
    return 2;
  }
  if (!aria2c && std::system("curl --version > /dev/null") != 0) {
    std::fprintf(stderr, "the curl command-line tool is missing\n");
    return 2;
  }

  Catalogue catalogue;
  catalogue.albumsPerPage = 10;
  Album album;
  album.id = kAlbumId;
  album.title = "Saved Tracks";  // not found by the search keyword
  for (int n = 1; n <= tracks; ++n) {
    Track track;
    track.id = TrackId(n);
    track.title = "Track " + std::to_string(n);
    track.audioSize = static_cast<std::size_t>(audioKib) * 1024;
    album.tracks.push_back(track);
  }
  catalogue.albums.push_back(album);
  for (int n = 1; n <= pages * 10; ++n) {
    Album found;
    found.id = std::to_string(1000 + n);
    found.title = std::string(kKeyword) + " " + std::to_string(n);
    found.intro = "An album of the search benchmark";
    found.plays = "123";
    catalogue.albums.push_back(found);
  }
  SampleService service(catalogue);
  const std::string host = service.Host();
  const fs::path work = fs::temp_directory_path() / ("orvane-album-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);

  // Album: a record and the audio per track, every answer after the delay.
  Fault slow;
  slow.kind = Fault::Kind::Slow;
  slow.delay = std::chrono::milliseconds(delayMs);
  service.SetFault("/", slow);
  service.SetConnectionDelay(std::chrono::milliseconds(delayMs));
  const fs::path albumConfig = work / "album.curl";
  {
    std::ofstream config(albumConfig);
    for (int n = 1; n <= tracks; ++n) {
      const std::string id = TrackId(n);
      config << "url = \"http://" << host << "/tracks/" << id << ".json\"\n"
             << "output = \"" << (work / "curl" / (id + ".json")).string() << "\"\n"
             << "url = \"" << service.AudioUrl(id, orvane::sample::Quality::High) << "\"\n"
             << "output = \"" << (work / "curl" / (id + ".m4a")).string() << "\"\n";
    }
  }
  std::printf("album of %d tracks (record + %d KiB audio), %d ms per answer and per new connection, %d runs\n", tracks,
              audioKib, delayMs, runs);
  const auto programFolder = [&](int run) {
    const fs::path folder = work / ("program-" + std::to_string(run));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  };
  if (aria2c) {
    // The same addresses for aria2c, eight at a time, each to a file of its own.
    const fs::path input = work / "album.aria2";
    {
      std::ofstream list(input);
      for (int n = 1; n <= tracks; ++n) {
        const std::string id = TrackId(n);
        list << "http://" << host << "/tracks/" << id << ".json\n  out=" << id << ".json\n"
             << service.AudioUrl(id, orvane::sample::Quality::High) << "\n  out=" << id << ".m4a\n";
      }
    }
    Compare("album download (the download worker, several tracks at once)", service, runs,
            [&](int run) {
              return Quote(client) + " --download-parallel " + host + " " + Quote(programFolder(run).string()) + " " +
                     std::to_string(tracks);
            },
            [&](int) {
              fs::remove_all(work / "aria2c");
              fs::create_directories(work / "aria2c");
              return "aria2c -q -j8 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false -d " +
                     Quote((work / "aria2c").string()) + " -i " + Quote(input.string());
            },
            "aria2c");
    fs::remove_all(work);
    curl_global_cleanup();
    return 0;
  }
  const auto curlAlbum = [&](int) {
    fs::remove_all(work / "curl");
    fs::create_directories(work / "curl");
    return "curl -s -f -K " + Quote(albumConfig.string());
  };
  for (const char* mode : {"--download", "--fetch-album"}) {
    Compare(mode == std::string("--download") ? "album download (the download worker)"
                                              : "album download (its HTTP path alone: WebRequest and FetchToFile)",
            service, runs,
            [&](int run) {
              return Quote(client) + " " + mode + " " + host + " " + Quote(programFolder(run).string()) + " " +
                     std::to_string(tracks);
            },
            curlAlbum);
  }
  for (int run = 1; run <= runs; ++run) fs::remove_all(work / ("program-" + std::to_string(run)));

  // Search: the pages one after another, without added delay.
  service.ClearFaults();
  service.SetConnectionDelay(std::chrono::milliseconds(0));
  const fs::path searchConfig = work / "search.curl";
  {
    std::ofstream config(searchConfig);
    for (int page = 1; page <= pages; ++page) {
      config << "url = \"http://" << host << "/search/album/kw/" << kKeyword << "/page/" << page << "/sc/true.ajax\"\n"
             << "output = \"/dev/null\"\n";
    }
  }
  std::printf("search of %d pages, no added delay, %d runs\n", pages, searchRuns);
  for (const char* mode : {"--search", "--fetch-pages"}) {
    Compare(mode == std::string("--search") ? "search (the search worker)" : "search (its HTTP path alone: WebRequest)",
            service, searchRuns, [&](int) { return Quote(client) + " " + mode + " " + host + " " + std::to_string(pages); },
            [&](int) { return "curl -s -f -K " + Quote(searchConfig.string()); });
  }

  fs::remove_all(work);
  curl_global_cleanup();
  return 0;
}
