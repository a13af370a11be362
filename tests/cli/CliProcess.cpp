/*
 * Runs the command-line program as a child process and collects what it writes to standard output
 * and standard error. The environment, the argument vector and any standard input are all built
 * before fork, and each output end is either a pipe or a raw pseudo-terminal. The parent then
 * polls both read ends until each one closes or a 60-second deadline passes. After every poll
 * round a caller's predicate may send one signal. An exit status is reported only for a child that
 * closed both streams and exited normally.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace orvane::testing {

CliResult RunCli(const CliRun& run) {
  // Everything the child needs is made before fork: between fork and exec only exec's own calls run.
  std::vector<std::string> entries;
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    // One given for the run goes over this process's: the first of a name is the one read.
    if (value != nullptr && !run.environment.contains(name)) entries.push_back(std::string(name) + "=" + value);
  }
  // Names given for the run were filtered out of the inherited ones above, so each name appears
  // once in the list.
  for (const auto& [name, value] : run.environment) entries.push_back(name + "=" + value);
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  // argv[0] is the program's path, and execve below also uses it as the file to run.
  std::vector<std::string> arguments = {ORVANE_CLI};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string folder = run.folder.string();

  // A wide terminal without line-ending translation, so what it writes arrives as written.
  const auto terminal = [](int ends[2]) {
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 50;
    // The terminal size is set on the child's end (ends[1]). The parent reads from ends[0].
    if (::openpty(&ends[0], &ends[1], nullptr, nullptr, &size) != 0) return false;
    termios mode{};
    ::tcgetattr(ends[1], &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(ends[1], TCSANOW, &mode);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
  };
  int out[2];
  int err[2];
  CliResult result;
  if (!(run.terminal ? terminal(out) : ::pipe2(out, O_CLOEXEC) == 0)) return result;
  if (!(run.errorTerminal ? terminal(err) : ::pipe2(err, O_CLOEXEC) == 0)) return result;
  int in[2] = {-1, -1};
  // The input is written in full and the write end closed before the child starts, so the child
  // reads the input and then end-of-file. The write has no reader yet, so it must fit in the
  // pipe's buffer.
  if (!run.input.empty()) {
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    const bool written = ::write(in[1], run.input.data(), run.input.size()) == static_cast<ssize_t>(run.input.size());
    ::close(in[1]);
    if (!written) return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::dup2(in[0] >= 0 ? in[0] : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    // Exit status 126 tells a failed chdir apart from a failed exec, which exits with 127.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), environment.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's copies of the write ends are closed, so a stream ends once the child closes its
  // own copy.
  if (in[0] >= 0) ::close(in[0]);
  if (child < 0) return result;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool interrupted = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // The 20 ms timeout keeps the deadline and the predicate checked even while the child writes
    // nothing.
    if (::poll(fds, 2, 20) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // When the child's end closes, a pipe reads 0 and a pseudo-terminal's master reads an error.
      // Both take the else branch, which closes the stream.
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    // The predicate is asked every round, even a round with no new output. Once it returns true,
    // no further signal is sent.
    if (!interrupted && run.interruptWhen && run.interruptWhen(result)) {
      ::kill(child, run.signal);
      interrupted = true;
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  // The child is killed so that the blocking waitpid can return. The status then stays -1.
  if (open > 0) ::kill(child, SIGKILL);  // still running at the deadline
  int status = 0;
  ::waitpid(child, &status, 0);
  // Example: a child ended by SIGINT is not WIFEXITED, so status stays -1. A program that catches
  // SIGINT and exits with 130 reports 130.
  if (open == 0 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace orvane::testing
