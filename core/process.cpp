#include "core/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/textio.h"

namespace astro {
namespace {

struct ProcessState {
  std::function<void(int)> handler;
};

ProcessState& processState() {
  static ProcessState state;
  return state;
}

}  // namespace

void stopProcess(int status) {
  console().flush();
  std::cout.flush();
  // Output that could not be written (standard output to a full disk or
  // /dev/full) is a failed run, whatever it reported.
  const bool consoleFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout;
  if (consoleFailed && status == kExitNormal) {
    std::fputs("Error: the console output could not be written\n", stderr);
    status = kExitFailure;
  }
  if (processState().handler) processState().handler(status);
  std::exit(status);
}

void setStopHandler(std::function<void(int)> handler) { processState().handler = std::move(handler); }

StopGuard::StopGuard() {
  setStopHandler([](int status) { throw ProcessStopped{status}; });
}

StopGuard::~StopGuard() { setStopHandler(nullptr); }

}  // namespace astro
