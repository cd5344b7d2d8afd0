// The per-user process counter: how many console processes of this user have been
// started since the first of them that is still running. A conference runs an operator
// process and several participant processes on one desktop; the count tells each one
// whether it is the first (count 1).
//
// The count lives in an 8-byte POSIX shared memory object (window id of the process
// started last, then the count) of the user's runtime folder. Starts are serialised by
// an exclusive flock on a start lock file; every running process holds a shared flock on
// an "alive" file for its lifetime, so a starting process that can take that file
// exclusively knows no console process is alive and restarts the count at 1. The kernel
// drops the locks of a process that ends in any way, so a crashed process never keeps
// the count from restarting. Two processes that start at the same instant always get
// different counts.
//
// The runtime folder is $QEP_RUNTIME_DIR (tests), else $XDG_RUNTIME_DIR, else
// /tmp/qepworks-<uid> (created with mode 0700 and refused when another user owns it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/errors.h"

namespace qep {

class ProcessCounterError : public SystemError {
 public:
  using SystemError::SystemError;
};

// Counts this process (once; later calls give the same count) and stores the window id.
// Writes the count to `count` and returns true when it is above 1. Raises
// ProcessCounterError when the shared counter cannot be created or opened.
bool CountProcesses(std::uint32_t windowHandle, int& count);

// The number a console process goes by: its count on the counter above. A partner process
// (one that joins a room with a session code) is no part of this user's console processes
// or conferences and counts on its own: 1, without touching the shared counter, so a
// second partner on one desktop is not taken for a conference participant. When the
// counter fails the result is 0 (and the failure is logged): such a run is neither the
// first process, which would make a new operator identifier, nor a later one.
int ProcessNumberOf(std::uint32_t windowHandle, bool partnerProcess);

// Gives up this process's hold on the counter at program end; the last process to leave
// removes the shared memory object. Does nothing when the process was not counted.
void ReleaseProcessCounter() noexcept;

// The folder of the lock files and the name of the shared memory object in force.
std::filesystem::path ProcessCounterDirectory();
std::string ProcessCounterMemoryName();

}  // namespace qep
