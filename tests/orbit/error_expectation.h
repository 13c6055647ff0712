// tests/orbit/error_expectation.h
// What the orbit tests share: the check of a raised error by its code and the
// calling chain of the routines it passed through.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/errorheap.h"

namespace astro {

// Expects error `code` raised with the routine chain `chain` (`what` names the
// case in a failure), then clears the error heap.
inline void expectError(int code, const std::string& chain, const std::string& what = "") {
  EXPECT_EQ(errorCode(), code) << what;
  buildCallingChain();
  EXPECT_EQ(callingChain(), chain) << what;
  resetErrorHeap();
}

}  // namespace astro
