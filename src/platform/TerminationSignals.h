#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal or SSH session) turned into bytes on a pipe, so that a
// face can stop its work in an orderly way (transfers abort, temporary files go) instead of dying.
// The handler only writes the signal's number and keeps errno as it was.
namespace orvane {

// Installs the handlers; false (the signals keep their default action) when no pipe can be had.
// Call once, before other threads start, from the face's main().
bool CatchTerminationSignals();
// Readable while a signal is waiting; -1 before CatchTerminationSignals succeeded.
int TerminationSignalFd();
// The next signal received (its number), 0 when none is waiting. Never blocks.
int TakeTerminationSignal();
// The signals end the process again; the pipe stays for the caller's last reads.
void ReleaseTerminationSignals();

}  // namespace orvane
