// core/process.h
// The one way the process ends. A normal end exits with status 0; every stop
// that follows an error or the usage text exits with status 1. Standard output
// is flushed first. Tests replace the handler so that a stop can be observed.
#pragma once

#include <functional>

namespace astro {

constexpr int kExitNormal = 0;
constexpr int kExitFailure = 1;

// Flushes standard output and ends the process with the status, through the
// installed handler. A handler that returns is followed by std::exit.
[[noreturn]] void stopProcess(int status);

// Installs a handler that stopProcess calls in place of std::exit (a test
// handler typically throws). An empty handler restores the default.
void setStopHandler(std::function<void(int)> handler);

// Thrown by the handler that tests install with StopGuard.
struct ProcessStopped {
  int status;
};

// Scope that makes stopProcess throw ProcessStopped while it lives.
class StopGuard {
 public:
  StopGuard();
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;
};

}  // namespace astro
