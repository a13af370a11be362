// The orvane-sample-service executable: the "listening on" line that run.sh reads, SIGTERM, its help
// and a port already taken.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SampleService.h"

#include "Fetch.h"

// Declared so that posix_spawn can pass the test's own environment to the child.
extern char** environ;

namespace orvane::sample {
namespace {

// Reads the first line of fd, waiting at most ten seconds in all.
std::string ReadLine(int fd) {
  // The line is read one byte at a time, so nothing past the newline is taken from the pipe. A 100
  // ms poll lets the deadline be checked again, and a read of 0 (end of file) or an error returns
  // whatever partial line was read.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// True when the child ended within ten seconds; kills it otherwise.
bool WaitForExit(pid_t pid, int& status) {
  // 1000 × 10 ms gives the ten seconds. After SIGKILL, the blocking waitpid reaps the child so
  // that none is left behind.
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

TEST(SampleExecutable, PrintsItsAddressServesTheDemoAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the write end of the pipe, and the child drops its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = ORVANE_SAMPLE_SERVICE_EXE;
  char portOption[] = "--port";
  // Port 0 leaves the choice of a free port to the system; the printed line tells which one was
  // taken.
  char port[] = "0";
  char* argv[] = {program, portOption, port, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so reads reach end of file once the child closes its stdout.
  close(out[1]);
  ASSERT_EQ(spawned, 0);

  const std::string line = ReadLine(out[0]);
  close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  if (line.rfind(prefix, 0) == 0) {
    const auto page =
        testing::Fetch("http://" + line.substr(13) + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=200002&page=1");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("\"next_page\":2"), std::string::npos);
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(WaitForExit(pid, status));
  // WIFEXITED with status 0 means the process ended on its own after SIGTERM, rather than being
  // ended by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

struct Ended {
  // Also stays -1 when a pipe or the spawn fails, or when the child ended by a signal.
  int status = -1;  // -1: killed after ten seconds
  std::string out;
  std::string err;
};

// Runs the executable with `arguments` to its end, reading both outputs.
Ended RunToEnd(std::vector<std::string> arguments) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // The path goes in as argv[0]; argv points into these strings, so arguments must outlive the
  // spawn.
  arguments.insert(arguments.begin(), ORVANE_SAMPLE_SERVICE_EXE);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  Ended ended;
  if (spawned == 0) {
    // Both pipes are drained in the same loop, so the child never blocks on a full pipe while the
    // test waits on the other one.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&ended.out, &ended.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 100) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          // A negative fd is ignored by poll. A read of 0 or an error closes that stream for the
          // loop, which ends when both are closed or after ten seconds.
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    if (WaitForExit(pid, status) && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  }
  close(out[0]);
  close(err[0]);
  return ended;
}

TEST(SampleExecutable, HelpGoesToStandardOutputAndAnUnknownArgumentIsAUsageError) {
  const Ended help = RunToEnd({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: orvane-sample-service [--port N]\n")) << help.out;
  EXPECT_EQ(help.err, "");

  const Ended unknown = RunToEnd({"--prot", "80"});
  // A usage error exits with 2; compare 0 for --help and 1 for a port in use.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "orvane-sample-service: unknown argument \"--prot\"\nusage: orvane-sample-service [--port N]\n");
}

// A second service on a port in use would share it and take half of the first one's connections.
TEST(SampleExecutable, APortInUseIsRefused) {
  // An in-process service on a port picked by the system, which the executable is then asked to
  // bind as well.
  const SampleService first(SampleService::Demo(), 0);
  const Ended second = RunToEnd({"--port", std::to_string(first.Port())});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "orvane-sample-service: port " + std::to_string(first.Port()) + " of 127.0.0.1 is in use\n");
}

}  // namespace
}  // namespace orvane::sample
