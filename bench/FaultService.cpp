// A sample service answering with one hostile kind of answer, for bench/memory_bench.sh: prints its
// host:port on a line, then serves until its standard input closes.
// usage: fault_service SCENARIO
//   plain          album 900: 80 tracks of 64 KiB, found by the keyword "k"
//   600-tracks     album 900: 600 tracks of 16 KiB (a run again over an album saved whole)
//   search-page    the first result page is 250 MB
//   track-page     the first track-list page is 250 MB
//   records-20mb   every track record is 20 MB
//   records-250mb  every track record is 250 MB
//   long-titles    every track record carries a 1,000,000-byte album title (a record just under 1 MiB)
//   cover-png      the album's cover is a 5700 x 5700 PNG (130 MB decoded, 60 KB sent)
//   cover-bmp      the album's cover is a 2890 x 2890 BMP, about the largest picture still decoded whole
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "SampleMedia.h"
#include "SampleService.h"

namespace {

using orvane::sample::Album;
using orvane::sample::Catalogue;
using orvane::sample::Fault;
using orvane::sample::SampleService;
using orvane::sample::Track;

constexpr std::size_t kMb = 1000 * 1000;

Catalogue Album900(bool longTitles, int tracks, std::size_t audioSize) {
  Album album;
  album.id = "900";
  album.title = "k album";
  for (int n = 1; n <= tracks; ++n) {
    Track track;
    track.id = "900" + std::to_string(1000 + n);
    track.title = "Track " + std::to_string(n);
    track.audioSize = audioSize;
    if (longTitles) track.albumTitle = std::string(kMb, 'a');
    album.tracks.push_back(std::move(track));
  }
  return {.albums = {std::move(album)}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc > 1 ? argv[1] : "plain";
  const bool many = scenario == "600-tracks";
  SampleService service(Album900(scenario == "long-titles", many ? 600 : 80, many ? 16 << 10 : 64 << 10));
  const auto padded = [](std::size_t size) { return Fault{.kind = Fault::Kind::Padded, .size = size}; };
  if (scenario == "search-page") {
    service.SetFault("/search/album/kw/k/page/1/", padded(250 * kMb));
  } else if (scenario == "track-page") {
    service.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=900&page=1", padded(250 * kMb));
  } else if (scenario == "records-20mb") {
    service.SetFault("/tracks/", padded(20 * kMb));
  } else if (scenario == "records-250mb") {
    service.SetFault("/tracks/", padded(250 * kMb));
  } else if (scenario == "cover-png") {
    service.SetRaw("/covers/900.png", {200, "image/png", orvane::sample::media::BlackPng(5700, 5700)});
  } else if (scenario == "cover-bmp") {
    service.SetRaw("/covers/900.png", {200, "image/bmp", orvane::sample::media::BlackBmp(2890, 2890)});
  } else if (scenario != "plain" && scenario != "long-titles" && !many) {
    std::fprintf(stderr, "fault_service: unknown scenario \"%s\"\n", argv[1]);
    return 2;
  }
  std::printf("%s\n", service.Host().c_str());
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
