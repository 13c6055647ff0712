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
  std::fflush(stdout);
  if (processState().handler) processState().handler(status);
  std::exit(status);
}

void setStopHandler(std::function<void(int)> handler) { processState().handler = std::move(handler); }

StopGuard::StopGuard() {
  setStopHandler([](int status) { throw ProcessStopped{status}; });
}

StopGuard::~StopGuard() { setStopHandler(nullptr); }

}  // namespace astro
