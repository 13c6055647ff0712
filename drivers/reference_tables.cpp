// drivers/reference_tables.cpp
#include "drivers/reference_tables.h"

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "time_frames/eop.h"

namespace astro {

// The guard is opened before the load so that a failure is handled here. An empty result means
// success; otherwise the recorded failure is described, or the bare file name if none was
// recorded.
void requireReferenceTables(const std::string& caller) {
  HandledErrorScope guard;
  const std::string file = loadReferenceTables();
  if (file.empty()) return;
  guard.take(false);
  const TableFailure failure = referenceTableFailure();
  printFree({"Error @" + caller + ": Reference data could not be loaded: " +
             (failure.failed() ? describeTableFailure(failure) : file)});
  stopProcess(kExitFailure);
}

}  // namespace astro
