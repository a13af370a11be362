#include "SampleService.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "SampleMedia.h"
#include "SamplePages.h"

namespace orvane::sample {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
// The largest piece that one content-provider call writes.
constexpr std::size_t kChunkSize = 64 * 1024;
// The number of worker threads in the connection pool; the constructor's comment explains why an
// idle kept-alive connection holds one of them.
constexpr std::size_t kWorkerThreads = 32;

// One answer before faults: a body in memory, or `length` bytes streamed from `source`.
struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  // The number of bytes source can give. Text replies leave it 0, and Handle measures those by
  // body.size() instead.
  std::size_t length = 0;
  // Copies n bytes starting at offset into out, and returns false when it cannot.
  std::function<bool(std::size_t offset, char* out, std::size_t n)> source;
  std::string etag = {};  // streamed audio: names its bytes, for If-Range
};

Reply TextReply(int status, std::string_view type, std::string body) {
  return Reply{status, std::string(type), std::move(body), 0, {}};
}

Reply NotFound() { return TextReply(404, kHtmlType, pages::ErrorPage(404)); }

// Cuts off the query: "/a?b=1" gives "/a".
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// Returns the whole string as an integer, or 0. "2x", "" and out-of-range text all give 0, and
// TrackListPage lists nothing for page 0.
int ToPage(const std::string& text) {
  try {
    std::size_t used = 0;
    const int page = std::stoi(text, &used);
    return used == text.size() ? page : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Only High gives "-64"; any other value gives "-32".
std::string QualitySuffix(Quality quality) { return quality == Quality::High ? "-64" : "-32"; }

// Albums "genN" (N from 1 to 100,000) exist without being in the catalogue: N tracks "genNtI" titled
// "Track I", of 16 KiB of audio each, for runs over long albums.
constexpr int kMaxGeneratedTracks = 100000;
// 16 << 10 is 16384 bytes.
constexpr std::size_t kGeneratedAudioBytes = 16 << 10;

// Reads the digits after "gen" up to the first 't' or the end of the id, so "gen12" and "gen12t3"
// both give 12. "gen", "gen0", "gen12x" and "gen1234567" are refused. The six-digit cap keeps stoi
// in range before the 100,000 check.
std::optional<int> GeneratedCount(std::string_view id) {
  if (!id.starts_with("gen")) return std::nullopt;
  id.remove_prefix(3);
  const std::size_t digits = std::min(id.find('t'), id.size());
  if (digits == 0 || digits > 6 || id.substr(0, digits).find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int count = std::stoi(std::string(id.substr(0, digits)));
  if (count < 1 || count > kMaxGeneratedTracks) return std::nullopt;
  return count;
}

// For count 3 this makes album "gen3" with tracks "gen3t1" to "gen3t3". The other catalogue fields
// keep their defaults.
Catalogue GeneratedCatalogue(int count) {
  Album album;
  album.id = "gen" + std::to_string(count);
  album.title = "Album " + album.id;
  album.tracks.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    Track track;
    track.id = album.id + "t" + std::to_string(i);
    track.title = "Track " + std::to_string(i);
    track.audioSize = kGeneratedAudioBytes;
    album.tracks.push_back(std::move(track));
  }
  return {.albums = {std::move(album)}};
}

// The bytes in a gzip wrapper.
std::string Gzipped(const std::string& bytes) {
  z_stream stream{};
  // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of the zlib wrapper.
  // When setup fails the result is an empty string.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound makes the buffer large enough for a single Z_FINISH call to finish the stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The answer a Surplus fault sends after the body: audio of its own, as if for another request.
std::string SurplusAnswer() {
  // 2048 bytes of generated audio under the fixed id "surplus", sent as a complete HTTP response,
  // so a client that reads on from the connection sees a second answer.
  const std::string body = SampleService::AudioBytes("surplus", Quality::High, 2048);
  return "HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// httplib hands every accepted connection to its task queue once: counting there counts connections,
// and a delay there delays the connection's first answer.
class ConnectionQueue final : public httplib::TaskQueue {
 public:
  // accepted and delayMs refer to counters in Impl, whose server owns this queue.
  ConnectionQueue(std::size_t threads, std::atomic<std::size_t>& accepted, std::atomic<long long>& delayMs)
      : pool_(threads), accepted_(accepted), delayMs_(delayMs) {}
  // The count and the delay are read when the connection is accepted, so a new delay affects only
  // later connections. The sleep runs on a worker thread, not in the accept loop.
  void enqueue(std::function<void()> task) override {
    ++accepted_;
    const std::chrono::milliseconds delay(delayMs_.load());
    pool_.enqueue([task = std::move(task), delay] {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      task();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::size_t>& accepted_;
  std::atomic<long long>& delayMs_;
};

}  // namespace

struct SampleService::Impl {
  httplib::Server server;
  std::thread listener;
  // Set once listen_after_bind returns, so the destructor does not wait forever when listening
  // ends early.
  std::atomic<bool> listenerDone = false;
  std::atomic<std::size_t> connections = 0;
  std::atomic<long long> connectionDelayMs = 0;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;  // stalled and slow answers wait on it
  bool stopping = false;
  // The catalogue is only ever replaced whole. Answer copies the pointer under the lock and reads
  // it unlocked, so SetCatalogue or AddTracks does not disturb a request already being answered.
  std::shared_ptr<const Catalogue> catalogue;
  // Keyed by the whole target, query included.
  std::map<std::string, RawResponse> raw;
  std::map<std::string, Fault> faults;
  // requests and ranges are appended together, so entry i of each belongs to the same request.
  std::vector<std::string> requests;
  std::vector<std::string> ranges;
  // Keyed by track count.
  std::map<int, std::shared_ptr<const Catalogue>> generated;

  // The catalogue of a generated album named by an album or track id, made once.
  std::shared_ptr<const Catalogue> Generated(std::string_view id) {
    // The id is parsed before the lock is taken. Building a new album happens under the lock, so a
    // large one holds up other requests until it is done.
    const std::optional<int> count = GeneratedCount(id);
    if (!count) return nullptr;
    std::lock_guard lock(mutex);
    auto& made = generated[*count];
    if (!made) made = std::make_shared<const Catalogue>(GeneratedCatalogue(*count));
    return made;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

  // Waits for `delay` or until the service stops; false when it stops.
  bool Pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // With its predicate, wait_for returns true once stopping is set, so Pause returns false then.
    // A zero delay returns at once.
    return !wake.wait_for(lock, delay, [this] { return stopping; });
  }

  // The fault for target, counted as used; nullopt when none applies.
  std::optional<Fault> TakeFault(const std::string& target) {
    std::lock_guard lock(mutex);
    auto best = faults.end();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      // The longest prefix wins. With faults on "/audio/" and "/audio/x", the target
      // "/audio/x-64.m4a" takes the second one.
      if (target.starts_with(it->first) && (best == faults.end() || it->first.size() > best->first.size())) {
        best = it;
      }
    }
    if (best == faults.end()) return std::nullopt;
    const Fault fault = best->second;
    // A positive count goes down with each use, and the fault is removed on its last use. A
    // negative count never runs out.
    if (best->second.times > 0 && --best->second.times == 0) faults.erase(best);
    return fault;
  }

  Reply Answer(const std::string& target) {
    std::shared_ptr<const Catalogue> data;
    {
      std::lock_guard lock(mutex);
      // A raw answer needs the exact target, query included, and wins over every route and over
      // generated albums.
      if (const auto it = raw.find(target); it != raw.end()) {
        return TextReply(it->second.status, it->second.contentType, it->second.body);
      }
      data = catalogue;
    }
    const std::string_view path = PathOf(target);
    // A "/gen" anywhere in the path, as in "/tracks/gen5t2.json", selects the generated five-track
    // catalogue. If the text after it is not a valid name, the set catalogue stays in use.
    // Otherwise an "aid=gen" query parameter does the same; substr(aid + 4) starts at "gen".
    if (const std::size_t gen = path.find("/gen"); gen != std::string_view::npos) {
      if (auto made = Generated(path.substr(gen + 1))) data = std::move(made);
    } else if (const std::size_t aid = target.find("aid=gen"); aid != std::string::npos) {
      if (auto made = Generated(std::string_view(target).substr(aid + 4))) data = std::move(made);
    }
    // As any web server: the path ends at the first "?".
    if (const auto search = pages::ParseSearchTarget(path)) {
      return TextReply(200, kJsonType, pages::SearchPage(*data, *search, Host()));
    }
    // The track list reads its parameters from the query, so it is given the full target.
    if (path == "/album/more_tracks") return TrackList(*data, target);
    if (path.starts_with("/tracks/") && path.ends_with(".json")) {
      // 8 is the length of "/tracks/" and 5 the length of ".json": "/tracks/ab.json" gives "ab".
      const std::string id(path.substr(8, path.size() - 8 - 5));
      const auto [album, track] = FindTrack(*data, id);
      if (track == nullptr) return NotFound();
      return TextReply(200, kJsonType, pages::TrackRecord(*album, *track, Host()));
    }
    if (path.starts_with("/covers/") && path.ends_with(".png")) {
      const std::string id(path.substr(8, path.size() - 8 - 4));
      const bool known =
          std::any_of(data->albums.begin(), data->albums.end(), [&](const Album& album) { return album.id == id; });
      // Covers are served only for albums in the active catalogue, gone albums included. The image
      // is made from the album id, so the same id always gives the same image.
      return known ? TextReply(200, "image/png", media::CoverPng(id)) : NotFound();
    }
    // 7 is the length of "/audio/" and 4 the length of ".m4a": "/audio/t1-64.m4a" gives "t1-64".
    if (path.starts_with("/audio/") && path.ends_with(".m4a")) return Audio(*data, path.substr(7, path.size() - 11));
    return NotFound();
  }

  // The first match in catalogue order wins, so a track id listed twice resolves to the earlier
  // album.
  static std::pair<const Album*, const Track*> FindTrack(const Catalogue& data, const std::string& id) {
    for (const Album& album : data.albums) {
      for (const Track& track : album.tracks) {
        if (track.id == id) return {&album, &track};
      }
    }
    return {nullptr, nullptr};
  }

  static Reply TrackList(const Catalogue& data, const std::string& target) {
    httplib::Params params;
    const std::size_t question = target.find('?');
    if (question != std::string::npos) httplib::detail::parse_query_text(target.substr(question + 1), params);
    const auto value = [&](const char* key) {
      const auto it = params.find(key);
      return it == params.end() ? std::string() : it->second;
    };
    const std::string aid = value("aid");
    for (const Album& album : data.albums) {
      // A gone album answers 404, while an unknown aid gets an empty list with next_page 0.
      if (album.id == aid && album.gone) return NotFound();
      if (album.id == aid) {
        return TextReply(200, kJsonType, pages::TrackListPage(album, ToPage(value("page")), data.tracksPerPage));
      }
    }
    return TextReply(200, kJsonType, R"({"next_page":0,"html":""})");
  }

  // name is "ID-64" or "ID-32".
  static Reply Audio(const Catalogue& data, std::string_view name) {
    // Splitting at the last dash keeps ids that contain dashes: "a-b-32" gives id "a-b".
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) return NotFound();
    const std::string_view suffix = name.substr(dash);
    if (suffix != "-64" && suffix != "-32") return NotFound();
    const Quality quality = suffix == "-64" ? Quality::High : Quality::Normal;
    const std::string id(name.substr(0, dash));
    const auto [album, track] = FindTrack(data, id);
    if (track == nullptr || !(quality == Quality::High ? track->hasHighQuality : track->hasNormalQuality)) {
      return NotFound();
    }
    // Generated MP4 and MP3 tracks go out whole as a body, with no ETag and no range support. WAV
    // tracks and file-backed tracks are streamed below.
    if (track->audioFile.empty() && track->format != AudioFormat::Wav) {
      return TextReply(200, track->format == AudioFormat::Mp3 ? "audio/mpeg" : "audio/mp4",
                       AudioBytes(*track, quality));
    }
    Reply reply{200, "audio/mp4", {}, track->audioSize, {}};
    // The validator combines id, quality and declared size. Track "t1" at high quality with 16384
    // bytes gets "\"t1-64-16384\"", and a change of size or quality gives a different one.
    reply.etag = "\"" + id + QualitySuffix(quality) + "-" + std::to_string(track->audioSize) + "\"";
    if (!track->audioFile.empty()) {
      // The file is opened at its end so tellg gives its length, which replaces audioSize as the
      // streamed length; the ETag still uses audioSize.
      auto file = std::make_shared<std::ifstream>(track->audioFile, std::ios::binary | std::ios::ate);
      if (!*file) return NotFound();
      reply.length = static_cast<std::size_t>(file->tellg());
      reply.source = [file](std::size_t offset, char* out, std::size_t n) {
        // clear() resets the end-of-file state left by an earlier read, so the seek takes effect.
        // The shared_ptr keeps the file open for every copy of the source.
        file->clear();
        file->seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file->read(out, static_cast<std::streamsize>(n)));
      };
    } else {
      const std::size_t size = track->audioSize;
      // Bytes are computed for each piece as it is asked for, so any offset costs the same and the
      // file is never held in memory.
      reply.source = [id, quality, size](std::size_t offset, char* out, std::size_t n) {
        SampleService::FillAudio(id, quality, size, offset, out, n);
        return true;
      };
    }
    return reply;
  }

  // Narrows a streamed reply to a single range of "bytes=A-B", "bytes=A-" or "bytes=-N" (206 with
  // Content-Range); anything else is ignored, as servers may. False when the answer is a 416, set.
  static bool Ranged(Reply& reply, const std::string& range, httplib::Response& res) {
    const std::size_t size = reply.length;
    // Other units and lists of ranges fall through to a full 200 answer.
    if (!range.starts_with("bytes=") || range.find(',') != std::string::npos) return true;
    const std::string bounds = range.substr(6);
    const std::size_t dash = bounds.find('-');
    if (dash == std::string::npos) return true;
    const auto number = [](const std::string& text) -> std::optional<std::size_t> {
      // The 15-digit cap keeps stoull from overflowing.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 15)
        return std::nullopt;
      return static_cast<std::size_t>(std::stoull(text));
    };
    const std::optional<std::size_t> a = number(bounds.substr(0, dash));
    const std::optional<std::size_t> b = number(bounds.substr(dash + 1));
    std::size_t first = 0;
    // For a size of 1000: "bytes=100-" gives 100 to 999, "bytes=-300" gives 700 to 999, and
    // "bytes=900-5000" gives 900 to 999. "bytes=1000-" gives a 416, while "bytes=-0", "bytes=-"
    // and "bytes=5-2" are ignored.
    std::size_t last = size == 0 ? 0 : size - 1;
    if (a) {
      first = *a;
      if (b) {
        if (*b < *a) return true;
        last = std::min(*b, last);
      }
    } else if (b && *b > 0) {
      // A suffix longer than the file starts at 0, so the whole file comes back as a 206.
      first = size - std::min(*b, size);
    } else {
      return true;
    }
    // A size of 0 always ends here, since every first is at least 0.
    if (first >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content(pages::ErrorPage(416), std::string(kHtmlType));
      return false;
    }
    reply.status = 206;
    reply.length = last - first + 1;
    // Shifts the source so that provider offsets starting at 0 read from first onward. The smaller
    // length makes Handle announce only the range.
    reply.source = [source = std::move(reply.source), first](std::size_t offset, char* out, std::size_t n) {
      return source(first + offset, out, n);
    };
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return true;
  }

  // Streams reply.source (or the body) up to `sent` bytes of `announced`; past that a short answer
  // ends: a stall first keeps silent for `stall`, then the connection closes. `tail` goes out with
  // the last piece, past the announced length; a trickle sends one byte every `trickle`.
  void Stream(httplib::Response& res, Reply reply, std::size_t announced, std::size_t sent,
              std::optional<std::chrono::milliseconds> stall, const std::string& tail = {},
              std::optional<std::chrono::milliseconds> trickle = std::nullopt) {
    // A body gets a source too, so every path shares one provider. The shared_ptr keeps the body
    // alive across provider calls.
    if (!reply.source) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      reply.source = [body](std::size_t offset, char* out, std::size_t n) {
        if (offset + n > body->size()) return false;
        std::copy_n(body->data() + offset, n, out);
        return true;
      };
    }
    res.status = reply.status;
    auto source = std::move(reply.source);
    // announced becomes the Content-Length. When sent is smaller, the provider reaches the short
    // branch once offset reaches sent.
    res.set_content_provider(
        announced, reply.contentType,
        [this, source, sent, stall, tail, trickle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Reached only when sent is less than announced, because httplib keeps asking while
          // announced bytes remain. Returning false closes the connection.
          if (offset >= sent) {
            if (stall) Pause(*stall);
            return false;  // the connection closes short of the announced length
          }
          // A trickle pauses before every byte except the first, and stops as soon as the service
          // stops.
          if (trickle && offset > 0 && !Pause(*trickle)) return false;
          // Without a trickle, the piece is bounded by httplib's request, kChunkSize and the bytes
          // left before sent. For example, sent 100000 at offset 65536 gives 34464 bytes.
          std::vector<char> buffer(trickle ? 1 : std::min({length, kChunkSize, sent - offset}));
          if (!source(offset, buffer.data(), buffer.size())) return false;
          // The tail goes only with the piece that ends exactly at sent, so it goes out once,
          // right after the last announced byte.
          if (offset + buffer.size() == sent) buffer.insert(buffer.end(), tail.begin(), tail.end());
          return sink.write(buffer.data(), buffer.size());
        });
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& target = req.target;
    std::string range = req.get_header_value("Range");
    {
      // Logged before the method check and before faults, so refused and faulted requests appear
      // in the log too.
      std::lock_guard lock(mutex);
      requests.push_back(target);
      ranges.push_back(range);
    }
    // httplib would cut the answer for the range itself, under whatever status and length it has:
    // ranges are answered here instead. The request is the server's own, not const.
    const_cast<httplib::Request&>(req).ranges.clear();
    // A refused method answers before TakeFault, so it uses up no fault.
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_content(pages::ErrorPage(405), std::string(kHtmlType));
      return;
    }
    const std::optional<Fault> fault = TakeFault(target);
    // A Slow fault answers normally after its delay, or with an empty 503 if the service stops
    // during the pause.
    if (fault && fault->kind == Fault::Kind::Slow && !Pause(fault->delay)) {
      res.status = 503;
      return;
    }
    if (fault && fault->kind == Fault::Kind::Status) {
      res.status = fault->status;
      if (!fault->retryAfter.empty()) res.set_header("Retry-After", fault->retryAfter);
      res.set_content(pages::ErrorPage(fault->status), std::string(kHtmlType));
      return;
    }
    if (fault && fault->kind == Fault::Kind::NotJson) {
      res.status = 200;
      res.set_content(pages::HtmlPage(), std::string(kHtmlType));
      return;
    }
    Reply reply = Answer(target);
    if (!reply.etag.empty()) res.set_header("ETag", reply.etag);
    // A range asked for "if the file is still the one with this validator": else the whole file.
    if (req.has_header("If-Range") && req.get_header_value("If-Range") != reply.etag) range.clear();
    // Only streamed 200 replies honour ranges. When Ranged returns false, the 416 is already set
    // on res.
    if (reply.source && reply.status == 200 && !range.empty() && !Ranged(reply, range, res)) return;
    const std::size_t length = reply.source ? reply.length : reply.body.size();
    if (fault && fault->kind == Fault::Kind::Gzip) {
      if (reply.source) {
        // A Gzip fault reads the whole streamed reply into memory; a failed read sends an empty
        // body in gzip. The answer's length is then that of the compressed bytes.
        reply.body.resize(reply.length);
        if (!reply.source(0, reply.body.data(), reply.body.size())) reply.body.clear();
        reply.source = nullptr;
      }
      res.status = reply.status;
      res.set_header("Content-Encoding", "gzip");
      res.set_content(Gzipped(reply.body), reply.contentType);
    } else if (fault && (fault->kind == Fault::Kind::Trickle || fault->kind == Fault::Kind::Surplus)) {
      // A Surplus fault sends the full body followed directly by SurplusAnswer on the same
      // connection. A Trickle fault sends the full body one byte at a time.
      const bool trickle = fault->kind == Fault::Kind::Trickle;
      Stream(res, std::move(reply), length, length, std::nullopt, trickle ? std::string() : SurplusAnswer(),
             trickle ? std::optional(fault->delay) : std::nullopt);
    } else if (fault && (fault->kind == Fault::Kind::CutShort || fault->kind == Fault::Kind::Stall)) {
      // An empty body still announces one byte, so that the answer is short.
      Stream(res, std::move(reply), std::max<std::size_t>(length, 1), length / 2,
             fault->kind == Fault::Kind::Stall ? std::optional(fault->delay) : std::nullopt);
    } else if (fault && fault->kind == Fault::Kind::Padded) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      reply.source = [source = std::move(reply.source), body, length](std::size_t offset, char* out, std::size_t n) {
        // own counts the real bytes within this piece. With length 10, offset 8 and n 5, own is 2
        // and 3 spaces follow.
        const std::size_t own = offset < length ? std::min(n, length - offset) : 0;
        if (own > 0 && source && !source(offset, out, own)) return false;
        if (own > 0 && !source) std::copy_n(body->data() + offset, own, out);
        std::fill(out + own, out + n, ' ');
        return true;
      };
      // When fault->size is no larger than the body, nothing is added.
      const std::size_t padded = std::max(length, fault->size);
      Stream(res, std::move(reply), padded, padded, std::nullopt);
    } else if (reply.source) {
      Stream(res, std::move(reply), length, length, std::nullopt);
    } else {
      res.status = reply.status;
      res.set_content(reply.body, reply.contentType);
    }
  }
};

SampleService::SampleService(Catalogue catalogue, int port) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.catalogue = std::make_shared<const Catalogue>(std::move(catalogue));
  // impl lives on the heap behind impl_, so its address stays fixed for as long as the server
  // runs.
  impl.server.new_task_queue = [&impl] {
    return new ConnectionQueue(kWorkerThreads, impl.connections, impl.connectionDelayMs);
  };
  // HTTP/1.1 keep-alive without a request limit. An idle connection holds a worker thread, and the
  // shutdown waits for it, until its client closes it or for the keep-alive timeout at most.
  impl.server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
  impl.server.set_keep_alive_timeout(5);
  // httplib writes a header and its body apart: without this, the body would wait for the client's
  // delayed acknowledgement of the header on a kept connection.
  impl.server.set_tcp_nodelay(true);
  // The pre-routing handler takes every request, so no routes are registered and httplib's own
  // routing never runs.
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    impl.Handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // httplib listens with a backlog of 5; a burst of parallel requests would wait for SYN retries.
  // httplib's default options add SO_REUSEPORT, with which a second service would share a port in
  // use instead of being refused; SO_REUSEADDR alone still lets a port in TIME_WAIT be taken again.
  int listening = -1;
  const auto reuseAddress = [](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  };
  // listening is a local variable captured by reference for the bind alone; the setter is replaced
  // further down before this scope ends.
  impl.server.set_socket_options([&listening, reuseAddress](int sock) {
    reuseAddress(sock);
    listening = sock;
  });
  // errno is cleared so that a stale value cannot produce the "in use" message.
  errno = 0;
  if (port == 0) {
    // Port 0 lets the system pick a free port.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
  } else {
    impl.port = impl.server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl.port <= 0) {
    if (port != 0 && errno == EADDRINUSE) {
      throw std::runtime_error("port " + std::to_string(port) + " of 127.0.0.1 is in use");
    }
    throw std::runtime_error("the sample service cannot listen on 127.0.0.1");
  }
  // Calling listen again on the bound socket raises the backlog to 128.
  if (listening >= 0) ::listen(listening, 128);
  impl.server.set_socket_options(reuseAddress);
  // The accept loop runs on its own thread; listenerDone is set even when the loop returns at
  // once.
  impl.listener = std::thread([&impl] {
    impl.server.listen_after_bind();
    impl.listenerDone = true;
  });
}

// Stopping is set and every pause is woken first, so stalled and trickling handlers end quickly.
// The loop then waits until the accept loop runs or has ended before calling stop and joining the
// thread.
SampleService::~SampleService() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // stop() does nothing before the accept loop runs, and must be called only once.
  while (!impl_->server.is_running() && !impl_->listenerDone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
  impl_->listener.join();
}

std::string SampleService::Host() const { return impl_->Host(); }
int SampleService::Port() const { return impl_->port; }

void SampleService::SetCatalogue(Catalogue catalogue) {
  // The catalogue is built outside the lock, and only the pointer swap happens under it.
  auto data = std::make_shared<const Catalogue>(std::move(catalogue));
  std::lock_guard lock(impl_->mutex);
  impl_->catalogue = std::move(data);
}

bool SampleService::AddTracks(const std::string& albumId, std::vector<Track> tracks) {
  std::lock_guard lock(impl_->mutex);
  // The whole catalogue is copied, and the tracks go to the first album with that id. For an
  // unknown id the catalogue is unchanged, false is returned and the tracks are dropped.
  auto changed = std::make_shared<Catalogue>(*impl_->catalogue);
  for (Album& album : changed->albums) {
    if (album.id != albumId) continue;
    std::move(tracks.begin(), tracks.end(), std::back_inserter(album.tracks));
    impl_->catalogue = std::move(changed);
    return true;
  }
  return false;
}

void SampleService::SetRaw(std::string target, RawResponse response) {
  std::lock_guard lock(impl_->mutex);
  // A second call for the same target replaces the first answer.
  impl_->raw[std::move(target)] = std::move(response);
}

void SampleService::ClearRaw() {
  std::lock_guard lock(impl_->mutex);
  impl_->raw.clear();
}

void SampleService::SetFault(std::string targetPrefix, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  // A count of 0 removes the fault stored for that prefix.
  if (fault.times == 0) {
    impl_->faults.erase(targetPrefix);
  } else {
    impl_->faults[std::move(targetPrefix)] = std::move(fault);
  }
}

void SampleService::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<std::string> SampleService::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::string> SampleService::Ranges() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ranges;
}

// Counts every accepted connection since the service started; ClearRequests does not reset it.
std::size_t SampleService::Connections() const { return impl_->connections; }

// Applies only to connections accepted afterwards.
void SampleService::SetConnectionDelay(std::chrono::milliseconds delay) { impl_->connectionDelayMs = delay.count(); }

void SampleService::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  // Both logs are cleared together so their entries stay paired.
  impl_->requests.clear();
  impl_->ranges.clear();
}

std::string SampleService::CoverUrl(const std::string& albumId) const {
  // albumId is inserted as it stands, without percent-encoding.
  return "http://" + Host() + "/covers/" + albumId + ".png";
}

std::string SampleService::AudioUrl(const std::string& trackId, Quality quality) const {
  return "http://" + Host() + "/audio/" + trackId + QualitySuffix(quality) + ".m4a";
}

std::string SampleService::AudioBytes(const Track& track, Quality quality) {
  // MP4 and MP3 samples ignore audioSize, while WAV makes exactly audioSize bytes.
  switch (track.format) {
    case AudioFormat::Mp4: return media::Mp4Sample(track.id + QualitySuffix(quality));
    case AudioFormat::Mp3: return media::Mp3Sample(track.id + QualitySuffix(quality));
    case AudioFormat::Wav: break;
  }
  return AudioBytes(track.id, quality, track.audioSize);
}

std::string SampleService::AudioBytes(const std::string& trackId, Quality quality, std::size_t size) {
  std::string bytes(size, '\0');
  FillAudio(trackId, quality, size, 0, bytes.data(), size);
  return bytes;
}

void SampleService::FillAudio(const std::string& trackId, Quality quality, std::size_t size, std::size_t offset,
                              char* out, std::size_t n) {
  // The seed joins id and quality, so a track's two qualities sound different. Each byte depends
  // only on its offset, so pieces filled separately match the whole file.
  media::FillWav(trackId + QualitySuffix(quality), size, offset, out, n);
}

}  // namespace orvane::sample
