// The program against the curl command-line tool and aria2c fetching the same addresses, alternately
// in one run, on a loopback sample service that answers every request after a delay and charges a
// delay for every new connection (a handshake's round trip). Every side runs as a child process.
// - album, one track at a time: orvane-dl download --jobs 1 (track list, records, audio) against
//   curl -K over the same addresses (one kept connection); then the HTTP path alone
//   (album_bench_client --fetch-album: records and audio, no list) against the same curl.
// - album, several at once: orvane-dl download --jobs N against curl --parallel --parallel-max N
//   and aria2c -j8 (when installed) over the same addresses.
// - search: the search worker and its HTTP path alone (album_bench_client) against curl -K; a
//   search takes milliseconds, so it runs many more times (51 by default).
// Prints per tool the median wall and CPU time, the peak memory, the connections and requests the service saw, the
// program's ratios, and for the album the latency-bound ideal for the connections each tool used.
//
// - scale: albums of 150, 2,000 and 10,000 tracks (--sizes) of 16 KiB audio, no added delay:
//   orvane-dl --jobs 1 and --jobs N against curl -K, per track, and how the cost per track grows.
//
// usage: album_bench [--runs N] [--search-runs N] [--tracks N] [--audio-kib N] [--delay-ms N] [--pages N]
//                    [--jobs N] [--only serial|parallel|search|scale] [--sizes N,N,...] [--cli PATH]
//                    [--client PATH]
// --cli: the orvane-dl to run (default: the one of this build); --client: album_bench_client.
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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

struct Cost {
  double seconds = 0;
  double cpu = 0;      // user + system seconds of the command and everything it waited for
  double peakMib = 0;  // the largest resident set of the command or any process it waited for
};

// Wall time, CPU time and peak memory of one shell command; exits the benchmark when it fails. The
// peak is read by /usr/bin/time around the shell: a child forked from this process counts this
// process's resident pages until it execs, and this process holds the service and its request log.
Cost Time(const std::string& command) {
  static const std::string peakFile =
      (fs::temp_directory_path() / ("orvane-bench-peak-" + std::to_string(::getpid()))).string();
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/usr/bin/time", "time", "-f", "%M", "-o", peakFile.c_str(), "/bin/sh", "-c", command.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double peakKib = 0;
  std::ifstream(peakFile) >> peakKib;
  return Cost{seconds,
              static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
              peakKib / 1024};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One tool of a comparison: its command for run N, and what its runs cost.
struct Tool {
  std::string name;
  std::function<std::string(int run)> command;
  int lanes = 1;  // connections it keeps busy at once
  std::vector<double> seconds = {}, cpu = {}, peakMib = {};
  std::vector<std::size_t> connections = {}, requests = {};
};

// What a run that reads the track list first costs at the least (one that saves the first pages'
// tracks while the later pages load can do better), when every answer takes
// `delay` and every new connection `delay` more: the list's pages one after another on the first
// connection, then the records and audio shared evenly by the connections it used, as many at once
// as it keeps busy, a new one paying its connection delay once.
double Ideal(std::size_t connections, int lanes, int listPages, int requestsAfter, int delayMs) {
  const double d = delayMs / 1000.0;
  const std::size_t used = std::max<std::size_t>(connections, 1);
  const std::size_t k = std::min<std::size_t>(used, static_cast<std::size_t>(std::max(lanes, 1)));
  const auto share = static_cast<double>((static_cast<std::size_t>(requestsAfter) + k - 1) / k);
  return d + listPages * d + (used > 1 ? d : 0) + share * d;
}

// Runs the tools alternately (the first is the program), counting on the service the connections
// and requests of each, and prints each tool's medians against the first's. With listPages > 0 it
// also prints the latency-bound ideal for the connections each tool used.
std::vector<Tool> Compare(const char* title, SampleService& service, int runs, std::vector<Tool> tools,
                          int listPages = 0, int requestsAfter = 0, int delayMs = 0) {
  for (int run = 1; run <= runs; ++run) {
    for (Tool& tool : tools) {
      const std::string command = tool.command(run);
      const std::size_t connections = service.Connections();
      const std::size_t requests = service.Requests().size();
      const Cost cost = Time(command);
      tool.seconds.push_back(cost.seconds);
      tool.cpu.push_back(cost.cpu);
      tool.peakMib.push_back(cost.peakMib);
      tool.connections.push_back(service.Connections() - connections);
      tool.requests.push_back(service.Requests().size() - requests);
    }
    if (runs > 10) continue;  // many short runs: the medians say enough
    std::printf("  run %d:", run);
    for (const Tool& tool : tools) {
      std::printf("  %s %.3f s (%.3f s CPU, %zu conn.)", tool.name.c_str(), tool.seconds.back(), tool.cpu.back(),
                  tool.connections.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("%s\n", title);
  const Tool& program = tools.front();
  const double programSeconds = Median(program.seconds);
  const double programCpu = Median(program.cpu);
  for (const Tool& tool : tools) {
    const double seconds = Median(tool.seconds);
    const double cpu = Median(tool.cpu);
    const std::size_t connections = *std::max_element(tool.connections.begin(), tool.connections.end());
    std::printf("  %-30s %8.4f s (%.4f..%.4f)  CPU %7.4f s  peak %6.1f MiB  connections %zu..%zu  requests %zu..%zu",
                tool.name.c_str(), seconds, *std::min_element(tool.seconds.begin(), tool.seconds.end()),
                *std::max_element(tool.seconds.begin(), tool.seconds.end()), cpu,
                *std::max_element(tool.peakMib.begin(), tool.peakMib.end()),
                *std::min_element(tool.connections.begin(), tool.connections.end()), connections,
                *std::min_element(tool.requests.begin(), tool.requests.end()),
                *std::max_element(tool.requests.begin(), tool.requests.end()));
    if (listPages > 0) {
      const double ideal = Ideal(connections, tool.lanes, listPages, requestsAfter, delayMs);
      std::printf("  ideal %.3f s (%+.1f %%)", ideal, (seconds / ideal - 1) * 100);
    }
    if (&tool != &program) {
      std::printf("  program/%s: time %.3f, CPU %.3f", tool.name.c_str(), programSeconds / seconds, programCpu / cpu);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
  return tools;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The folder `name` in `work`, emptied, quoted for the shell.
std::string FreshFolder(const fs::path& work, const std::string& name) {
  fs::remove_all(work / name);
  fs::create_directories(work / name);
  return Quote((work / name).string());
}

// orvane-dl saving the whole album into a fresh folder, `jobs` transfers at once.
Tool OrvaneDl(const std::string& cli, const std::string& albumId, const std::string& host, const fs::path& work,
              int jobs) {
  return Tool{"orvane-dl --jobs " + std::to_string(jobs),
              [=](int) {
                return Quote(cli) + " download " + albumId + " --jobs " + std::to_string(jobs) + " --dir " +
                       FreshFolder(work, "program") + " --main-host " + host + " --mobile-host " + host +
                       " > /dev/null 2>&1";
              },
              jobs == 1 ? 1 : jobs + 1};  // one more connection keeps the records fetched ahead busy
}

// Albums of each size, 16 KiB of audio a track, no added delay: orvane-dl --jobs 1 and --jobs N
// against one curl -K over the same addresses (list pages, records, audio), alternately per size,
// one service per size. Then per track: wall and CPU time, peak memory, and the ratios to curl; and
// how the program's CPU per track and its ratio to curl change from the smallest size to the largest.
void RunScale(const std::vector<int>& sizes, int runs, int jobs, const std::string& cli, const fs::path& work) {
  struct Row {
    int size;
    std::vector<Tool> tools;
  };
  std::vector<Row> rows;
  for (const int size : sizes) {
    Catalogue catalogue;
    Album album;
    album.id = "8" + std::to_string(size);
    album.title = "Album of " + std::to_string(size);
    char number[16];
    for (int n = 1; n <= size; ++n) {
      std::snprintf(number, sizeof number, "%06d", n);
      Track track;
      track.id = album.id + number;
      track.title = "Track " + std::to_string(n);
      track.audioSize = 16 * 1024;
      album.tracks.push_back(track);
    }
    const int listPages = (size + catalogue.tracksPerPage - 1) / catalogue.tracksPerPage;
    catalogue.albums.push_back(album);
    SampleService service(catalogue);
    const std::string host = service.Host();
    const fs::path config = work / ("album-" + std::to_string(size) + ".curl");
    {
      std::ofstream out(config);
      for (int page = 1; page <= listPages; ++page) {
        out << "url = \"http://" << host << "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=" << album.id
            << "&page=" << page << "\"\noutput = \"" << (work / "curl" / ("list-" + std::to_string(page))).string()
            << "\"\n";
      }
      for (const Track& track : album.tracks) {
        out << "url = \"http://" << host << "/tracks/" << track.id << ".json\"\noutput = \""
            << (work / "curl" / (track.id + ".json")).string() << "\"\n"
            << "url = \"" << service.AudioUrl(track.id, orvane::sample::Quality::High) << "\"\noutput = \""
            << (work / "curl" / (track.id + ".m4a")).string() << "\"\n";
      }
    }
    const auto orvaneDl = [&](int count) { return OrvaneDl(cli, album.id, host, work, count); };
    const std::string title = "album of " + std::to_string(size) + " tracks, 16 KiB audio, no added delay";
    rows.push_back({size, Compare(title.c_str(), service, runs,
                                  {orvaneDl(1), orvaneDl(jobs), Tool{"curl -K", [&](int) {
                                                                       FreshFolder(work, "curl");
                                                                       return "curl -s -f -K " + Quote(config.string());
                                                                     }}})});
  }

  std::printf("\nper track (medians)            tracks  wall ms  CPU ms  peak MiB  wall/curl  CPU/curl\n");
  for (const Row& row : rows) {
    const Tool& curl = row.tools.back();
    for (const Tool& tool : row.tools) {
      std::printf("  %-28s %7d  %7.3f  %6.3f  %8.1f  %9.3f  %8.3f\n", tool.name.c_str(), row.size,
                  Median(tool.seconds) * 1000 / row.size, Median(tool.cpu) * 1000 / row.size,
                  *std::max_element(tool.peakMib.begin(), tool.peakMib.end()),
                  Median(tool.seconds) / Median(curl.seconds), Median(tool.cpu) / Median(curl.cpu));
    }
  }
  if (rows.size() >= 2) {
    const Row& first = rows.front();
    const Row& last = rows.back();
    std::printf(
        "from %d to %d tracks (targets: wall/curl at the largest <= 1.2, CPU per track <= 1.3x, peak <= 1.25x)\n",
        first.size, last.size);
    for (std::size_t t = 0; t + 1 < last.tools.size(); ++t) {
      const auto cpuPerTrack = [&](const Row& row) { return Median(row.tools[t].cpu) / row.size; };
      const auto peak = [&](const Row& row) {
        return *std::max_element(row.tools[t].peakMib.begin(), row.tools[t].peakMib.end());
      };
      std::printf("  %-28s wall/curl %.3f  CPU per track %.3fx  peak %.3fx\n", last.tools[t].name.c_str(),
                  Median(last.tools[t].seconds) / Median(last.tools.back().seconds),
                  cpuPerTrack(last) / cpuPerTrack(first), peak(last) / peak(first));
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (::access("/usr/bin/time", X_OK) != 0) {
    std::fprintf(stderr, "/usr/bin/time is missing (apt-get install time)\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<std::string> args(argv + 1, argv + argc);

  int runs = 5, searchRuns = 51, tracks = 150, audioKib = 300, delayMs = 25, pages = 50, jobs = 4;
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  std::string client = (here / "album_bench_client").string();
  std::string cli = (here.parent_path() / "orvane-dl").string();
  std::string only;
  std::vector<int> sizes = {150, 2000, 10000};
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--client") client = args[i + 1];
    if (args[i] == "--cli") cli = args[i + 1];
    if (args[i] == "--only") only = args[i + 1];
    if (args[i] == "--sizes") {
      sizes.clear();
      std::istringstream list(args[i + 1]);
      for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::atoi(size.c_str()));
    }
    const int value = std::atoi(args[i + 1].c_str());
    if (args[i] == "--runs")
      runs = value;
    else if (args[i] == "--search-runs")
      searchRuns = value;
    else if (args[i] == "--tracks")
      tracks = value;
    else if (args[i] == "--audio-kib")
      audioKib = value;
    else if (args[i] == "--delay-ms")
      delayMs = value;
    else if (args[i] == "--pages")
      pages = value;
    else if (args[i] == "--jobs")
      jobs = value;
  }
  if (only == "scale") {
    const fs::path work = fs::temp_directory_path() / ("orvane-scale-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    RunScale(sizes, runs, jobs, cli, work);
    fs::remove_all(work);
    curl_global_cleanup();
    return 0;
  }
  const bool serial = only.empty() || only == "serial";
  const bool parallel = only.empty() || only == "parallel";
  const bool search = only.empty() || only == "search";
  if (std::system("curl --version > /dev/null") != 0) {
    std::fprintf(stderr, "the curl command-line tool is missing\n");
    return 2;
  }
  const bool aria2c = parallel && std::system("aria2c --version > /dev/null 2>&1") == 0;
  if (parallel && !aria2c) std::fprintf(stderr, "aria2c is missing (apt-get install aria2): compared with curl only\n");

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
  const int listPages = (tracks + catalogue.tracksPerPage - 1) / catalogue.tracksPerPage;
  SampleService service(catalogue);
  const std::string host = service.Host();
  const fs::path work = fs::temp_directory_path() / ("orvane-album-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);

  // Album: the track list's pages, then a record and the audio per track, every answer after the
  // delay. Every tool is given the same addresses: the list's pages first, as the program must
  // read them to know the tracks.
  Fault slow;
  slow.kind = Fault::Kind::Slow;
  slow.delay = std::chrono::milliseconds(delayMs);
  service.SetFault("/", slow);
  service.SetConnectionDelay(std::chrono::milliseconds(delayMs));
  std::vector<std::pair<std::string, std::string>> addresses;  // address, file name
  for (int page = 1; page <= listPages; ++page) {
    addresses.emplace_back("http://" + host + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=" + kAlbumId +
                               "&page=" + std::to_string(page),
                           "list-" + std::to_string(page) + ".json");
  }
  for (int n = 1; n <= tracks; ++n) {
    const std::string id = TrackId(n);
    addresses.emplace_back("http://" + host + "/tracks/" + id + ".json", id + ".json");
    addresses.emplace_back(service.AudioUrl(id, orvane::sample::Quality::High), id + ".m4a");
  }
  const fs::path albumConfig = work / "album.curl";
  {
    std::ofstream config(albumConfig);
    for (const auto& [address, name] : addresses) {
      config << "url = \"" << address << "\"\noutput = \"" << (work / "curl" / name).string() << "\"\n";
    }
  }
  const fs::path aria2Input = work / "album.aria2";
  {
    std::ofstream list(aria2Input);
    for (const auto& [address, name] : addresses) list << address << "\n  out=" << name << "\n";
  }
  const auto orvaneDl = [&](int count) { return OrvaneDl(cli, kAlbumId, host, work, count); };
  const Tool curlSerial{"curl -K", [&](int) {
                          FreshFolder(work, "curl");
                          return "curl -s -f -K " + Quote(albumConfig.string());
                        }};
  const int requestsAfter = 2 * tracks;
  std::printf(
      "album of %d tracks (%d track-list pages, record + %d KiB audio per track), %d ms per answer and per "
      "new connection, %d runs\n",
      tracks, listPages, audioKib, delayMs, runs);
  if (serial) {
    Compare("album, one track at a time", service, runs, {orvaneDl(1), curlSerial}, listPages, requestsAfter, delayMs);
    Compare("album, one track at a time: the HTTP path alone (WebRequest and FetchToFile, no list)", service, runs,
            {Tool{"client --fetch-album",
                  [&](int) {
                    return Quote(client) + " --fetch-album " + host + " " + FreshFolder(work, "program") + " " +
                           std::to_string(tracks);
                  }},
             curlSerial});
  }
  if (parallel) {
    std::vector<Tool> tools = {orvaneDl(jobs),
                               Tool{"curl --parallel-max " + std::to_string(jobs),
                                    [&](int) {
                                      FreshFolder(work, "curl");
                                      return "curl -s -f --no-progress-meter --parallel --parallel-max " +
                                             std::to_string(jobs) + " -K " + Quote(albumConfig.string());
                                    },
                                    jobs}};
    if (aria2c) {
      tools.push_back(Tool{"aria2c -j8",
                           [&](int) {
                             return "aria2c -q -j8 --file-allocation=none --allow-overwrite=true "
                                    "--auto-file-renaming=false -d " +
                                    FreshFolder(work, "aria2c") + " -i " + Quote(aria2Input.string());
                           },
                           8});
    }
    Compare("album, several tracks at once (each tool fetches the list's later pages alongside the rest)", service,
            runs, std::move(tools), listPages, requestsAfter, delayMs);
  }

  // Search: the pages one after another, without added delay.
  if (search) {
    service.ClearFaults();
    service.SetConnectionDelay(std::chrono::milliseconds(0));
    const fs::path searchConfig = work / "search.curl";
    {
      std::ofstream config(searchConfig);
      for (int page = 1; page <= pages; ++page) {
        config << "url = \"http://" << host << "/search/album/kw/" << kKeyword << "/page/" << page
               << "/sc/true.ajax\"\n"
               << "output = \"/dev/null\"\n";
      }
    }
    std::printf("search of %d pages, no added delay, %d runs\n", pages, searchRuns);
    const Tool curlSearch{"curl -K", [&](int) { return "curl -s -f -K " + Quote(searchConfig.string()); }};
    for (const char* mode : {"--search", "--fetch-pages"}) {
      Compare(
          mode == std::string("--search") ? "search (the search worker)" : "search (its HTTP path alone: WebRequest)",
          service, searchRuns,
          {Tool{std::string("client ") + mode,
                [&, mode](int) { return Quote(client) + " " + mode + " " + host + " " + std::to_string(pages); }},
           curlSearch});
    }
  }

  fs::remove_all(work);
  curl_global_cleanup();
  return 0;
}
