#include "http/CurlTransfer.h"

#include <curl/curl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace orvane::http {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(100);

struct RunState {
  TransferSink* sink = nullptr;
  Clock::duration idle{};
  Clock::time_point deadline{};
  bool connected = false;
  // The low-speed window: bytes received since it started.
  Clock::time_point windowStart{};
  std::uint64_t windowBytes = 0;  // received (or sent) in it
  bool leftovers = false;         // bytes came past the end of the answer, which libcurl dropped

  void Touch() { deadline = Clock::now() + idle; }
  void Moved(std::size_t bytes) {
    windowBytes += bytes;
    Touch();
  }
};

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<RunState*>(user);
  const std::size_t length = size * count;
  state->Moved(length);
  return state->sink->OnHeaderLine(std::string_view(data, length)) ? length : 0;
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<RunState*>(user);
  const std::size_t length = size * count;
  state->Moved(length);
  const Clock::time_point before = Clock::now();
  const bool taken = state->sink->OnBody(std::string_view(data, length));
  // A sink that waits (a bandwidth limit) is no silence or slowness of the server.
  state->windowStart += Clock::now() - before;
  state->Touch();
  return taken ? length : 0;
}

// libcurl reads bytes past the end of a body along with it and drops them, saying so only here; it
// keeps the connection after a chunked body with leftovers.
int DebugCallback(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  const std::string_view text(data, size);
  if (text.starts_with("Leftovers after chunking") || text.starts_with("Excess found")) {
    static_cast<RunState*>(user)->leftovers = true;
  }
  return 0;
}

curl_socket_t OpenSocketCallback(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket != CURL_SOCKET_BAD) static_cast<TransferDriver*>(user)->OpenedSocket(socket);
  return socket;
}

int CloseSocketCallback(void* user, curl_socket_t socket) {
  static_cast<TransferDriver*>(user)->ClosedSocket(socket);
  return ::close(socket);
}

// A new socket gives the connection attempt a full window of its own.
int SocketCallback(void* user, curl_socket_t, curlsocktype) {
  static_cast<RunState*>(user)->Touch();
  return CURL_SOCKOPT_OK;
}

// Called once the connection stands, before the request goes out.
int ConnectedCallback(void* user, char*, char*, int, int) {
  auto* state = static_cast<RunState*>(user);
  state->connected = true;
  state->Touch();
  return CURL_PREREQFUNC_OK;
}

curl_off_t UploadedBytes(CURL* easy) {
  curl_off_t sent = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  return sent;
}

}  // namespace

void EasyDeleter::operator()(Curl_easy* easy) const { curl_easy_cleanup(easy); }

void HeaderListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

bool AppendHeader(HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  static_cast<void>(list.release());  // the list goes on as `grown`
  list.reset(grown);
  return true;
}

EasyHandle NewEasyHandle(std::chrono::milliseconds connectTimeout) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return easy;
  CURL* h = easy.get();
  const bool ok = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&    // "": none from *_proxy variables
                  curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK &&  // "": no bypass from no_proxy either
                  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
                  // A proxy's answer to CONNECT is no response of ours: kept from the header callback, its
                  // blank line cannot pass for the end of the real header.
                  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kTransferBufferSize) == CURLE_OK &&
                  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count())) == CURLE_OK;
  if (!ok) easy.reset();
  return easy;
}

TransferDriver::TransferDriver() : multi_(curl_multi_init()) {
  // Room for the connections of every host a worker talks to (main, mobile, audio, cover hosts).
  if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
}

TransferDriver::~TransferDriver() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

TransferOutcome TransferDriver::Run(CURL* easy, TransferSink& sink, const TransferLimits& limits) {
  TransferOutcome outcome;
  if (limits.stop.stop_requested()) {
    outcome.end = TransferEnd::Cancelled;
    return outcome;
  }
  RunState state;
  state.sink = &sink;
  state.idle = std::max<Clock::duration>(limits.idleTimeout, std::chrono::milliseconds(1));
  state.Touch();

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &SocketCallback);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &state);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &ConnectedCallback);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &state);
  // The connection keeps the driver as its socket owner beyond this transfer: it lives as long.
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocketCallback);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocketCallback);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &DebugCallback);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &state);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  // Bytes that came on an idle connection since the last transfer (or with its end) are all there by
  // now: one look before each transfer finds them.
  DropUncleanConnections();
  const auto lowSpeedTime = std::chrono::duration_cast<Clock::duration>(limits.lowSpeedTime);
  const auto lowSpeedFloor = [&limits](Clock::duration span) {
    return static_cast<double>(limits.lowSpeedBytes) * std::chrono::duration<double>(span).count();
  };
  state.windowStart = Clock::now();

  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    outcome.code = CURLE_FAILED_INIT;
    return outcome;
  }
  {
    // A stop wakes the poll at once; the loop below sees it.
    std::stop_callback wake(limits.stop, [this] { curl_multi_wakeup(multi_); });
    curl_off_t uploaded = 0;
    int running = 1;
    while (true) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        outcome.code = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) break;
      if (limits.stop.stop_requested()) {
        outcome.end = TransferEnd::Cancelled;
        break;
      }
      if (const curl_off_t now = UploadedBytes(easy); now != uploaded) {
        state.Moved(static_cast<std::size_t>(now > uploaded ? now - uploaded : 0));  // a body going out moves too
        uploaded = now;
      }
      const Clock::time_point now = Clock::now();
      if (limits.deadline && now >= *limits.deadline) {
        outcome.end = TransferEnd::Deadline;
        break;
      }
      Clock::duration left = state.deadline - now;
      if (left <= Clock::duration::zero()) {
        outcome.end = TransferEnd::IdleTimeout;
        break;
      }
      if (lowSpeedTime > Clock::duration::zero() && now - state.windowStart >= lowSpeedTime) {
        if (static_cast<double>(state.windowBytes) < lowSpeedFloor(now - state.windowStart)) {
          outcome.end = TransferEnd::TooSlow;
          break;
        }
        state.windowStart = now;
        state.windowBytes = 0;
      }
      if (limits.deadline) left = std::min<Clock::duration>(left, *limits.deadline - now);
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(left, kPollStep));
      if (limits.waiting != nullptr && *limits.waiting) (*limits.waiting)();
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
    }
  }
  if (outcome.end == TransferEnd::Completed) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) outcome.code = message->data.result;
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (state.leftovers && curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
        socket != CURL_SOCKET_BAD && sockets_.contains(socket)) {
      ::shutdown(socket, SHUT_RDWR);
    }
    if (outcome.code == CURLE_PEER_FAILED_VERIFICATION) {
      long result = 0;
      if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result) == CURLE_OK) outcome.verifyResult = result;
    }
  }
  outcome.uploaded = UploadedBytes(easy);
  curl_multi_remove_handle(multi_, easy);
  outcome.connected = state.connected;
  return outcome;
}

void TransferDriver::DropUncleanConnections() {
  // Between transfers every connection of this driver is idle.
  for (const int socket : sockets_) {
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ::shutdown(socket, SHUT_RDWR);
    }
  }
}

}  // namespace orvane::http
