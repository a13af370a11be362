// The program's side of album_bench where orvane-dl has no command for it, in a process of its own
// that links the program's core alone: one search through the search worker, or the requests of a
// search or of an album through the HTTP path alone (WebRequest and FetchToFile on one session,
// nothing read or recorded), which is what curl does. Exit 0 when complete.
// usage: album_bench_client --fetch-album HOST FOLDER TRACKS | --search|--fetch-pages HOST PAGES
#include <curl/curl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AlbumBenchShared.h"
#include "http/HttpClient.h"
#include "http/HttpFetch.h"
#include "search/SearchAlbums.h"
#include "web/WebRequest.h"

namespace {

namespace fs = std::filesystem;
using bench::kKeyword;
using bench::TrackId;

class CountingSearchView final : public orvane::SearchView {
 public:
  bool Loading(int) override { return true; }
  bool PageRead(int, const std::vector<orvane::AlbumRow>& albums) override {
    rows += static_cast<int>(albums.size());
    return true;
  }
  void Finished(const orvane::PagesEnd& end) override { complete = end.kind == orvane::PagesEnd::Kind::Complete; }
  int rows = 0;
  bool complete = false;
};

int RunSearch(const std::string& host, int pages) {
  CountingSearchView view;
  orvane::SearchAlbums(view, {host, host}, kKeyword, {});
  return view.complete && view.rows == pages * 10 ? 0 : 1;
}

int FetchAlbum(const std::string& host, const fs::path& folder, int tracks) {
  orvane::http::Session session;
  for (int n = 1; n <= tracks; ++n) {
    const std::string id = TrackId(n);
    int status = 0;
    orvane::WebRequest("http://" + host + "/tracks/" + id + ".json", {.session = &session, .statusCode = &status});
    const std::string audio = "http://" + host + "/audio/" + id + "-64.m4a";
    if (status != 200 ||
        orvane::FetchToFile(audio, folder / (id + ".m4a"), {.session = &session}) != orvane::SaveResult::Saved) {
      return 1;
    }
  }
  return 0;
}

int FetchPages(const std::string& host, int pages) {
  const orvane::ServiceConfig service{host, host};
  orvane::http::Session session;
  for (int page = 1; page <= pages; ++page) {
    int status = 0;
    orvane::WebRequest(orvane::SearchPageUrl(service, kKeyword, page), {.session = &session, .statusCode = &status});
    if (status != 200) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int result = 2;
  if (args.size() == 4 && args[0] == "--fetch-album") result = FetchAlbum(args[1], args[2], std::atoi(args[3].c_str()));
  if (args.size() == 3 && args[0] == "--search") result = RunSearch(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 3 && args[0] == "--fetch-pages") result = FetchPages(args[1], std::atoi(args[2].c_str()));
  curl_global_cleanup();
  return result;
}
