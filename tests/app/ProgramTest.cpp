// The program as a whole process: it starts without a command line and ends cleanly on a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleService.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for the child; its wait status, or -1 when it is still running.
int WaitForExit(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

// Whether the child runs the program (past exec) and catches SIGTERM: a signal sent earlier would
// end it by the default action, which says nothing of its own handling.
bool CatchesTermination(pid_t child) {
  std::error_code error;
  const std::string proc = "/proc/" + std::to_string(child);
  if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::canonical(ORVANE_PROGRAM)) return false;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      return (caught >> (SIGTERM - 1)) & 1U;
    }
  }
  return false;
}

TEST(Program, EndsCleanlyOnTermination) {
  sample::SampleService service;
  // Everything the child needs is made before fork: between fork and exec only exec itself runs.
  const std::string main = "ORVANE_MAIN_HOST=" + service.Host();
  const std::string mobile = "ORVANE_MOBILE_HOST=" + service.Host();
  std::vector<std::string> entries = {"QT_QPA_PLATFORM=offscreen", main, mobile};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  char* const arguments[] = {const_cast<char*>(ORVANE_PROGRAM), nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(ORVANE_PROGRAM, arguments, environment.data());
    ::_exit(127);
  }
  // Generous: a sanitizer build on a loaded machine takes seconds to start.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!CatchesTermination(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(WaitForExit(child, 0ms), -1) << "the program ended by itself";
  ::kill(child, SIGTERM);
  const int status = WaitForExit(child, 10s);
  if (status == -1) ::kill(child, SIGKILL);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orvane
