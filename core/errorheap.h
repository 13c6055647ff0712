// core/errorheap.h
// The library's one error facility. Routines with a four-character routine
// code push it on entry and pop it on a normal exit; a failure sets the one
// pending error code with its message and the raising routine returns without
// popping, so that the heap keeps the calling chain of the failure. A raised
// error stays pending: every later check-in prints the report. Nothing here
// stops the process.
#pragma once

#include <string>
#include <string_view>

namespace astro {

constexpr int kErrorHeapSize = 100;

// Pushes a routine code (its first four characters, blank-padded; nothing is
// allocated). With an error pending, first prints the report and
// " >> Emergent abort due to an unexpected error upon check-in!". A full heap
// raises error 3 and does not push.
void checkIn(std::string_view code);

// Pops the routine code. An empty heap prints the report and an abort line; a
// top that differs raises error 5 and leaves the heap unchanged.
void checkOut(std::string_view code);

// Sets the pending error and its message; the optional line and file give the
// approximate location shown in every later report. Prints nothing.
void raiseError(int errorNumber);
void raiseError(int errorNumber, int line);
void raiseError(int errorNumber, int line, const std::string& file);

// Prints "WARNING[code]: message" (both trimmed) and counts the warning.
void raiseWarning(const std::string& message, const std::string& code);

// Sets the text appended, after one blank, to the message in every report.
void setErrorDetail(const std::string& detail);

// Sets (or, without a value, flips) the switch of one code from 0 to 999999.
void setErrorSwitch(int errorNumber);
void setErrorSwitch(int errorNumber, bool value);

// Adds one to the hit counter of a code from 1 to 999999.
void countErrorHit(int errorNumber);

// Rebuilds the calling-chain text from the heap ("aaaa>bbbb." or "EMPTY!").
void buildCallingChain();

// Prints the error report (or the hit list, or "No errors detected.").
void reportErrors();

// The pending error code; greater than 0 means an error is pending.
int errorCode();

// True while an error is pending.
inline bool errorPending() { return errorCode() > 0; }

// Read-only views of the facility's state.
int heapDepth();
std::string heapEntry(int index);  // entry 1 is the bottom
std::string callingChain();
std::string errorMessageText();
int warningCount();
bool errorSwitch(int errorNumber);
long errorHits(int errorNumber);

// The message of a built-in or user-registered code, "Unknown error." else.
std::string getErrorMessage(int errorNumber);

// Registers a user code from 90000 to 99999 (at most 999), or prints why not.
void addUserError(int errorNumber, const std::string& message);

// Returns the facility to its start state: for tests. The library itself
// never calls it; a caller that handles a failure uses HandledErrorScope.
void resetErrorHeap();

// Ends a pending error that its caller has handled: prints the report once
// when report is true, then sets the code back to 0, forgets its message,
// detail and location, and unwinds the heap to depth (the codes that the
// failed routines left on it). Later calls then compute, and later reports
// read, exactly as if the failure had not happened. Returns the code that was
// pending (0 when none, and then nothing changes).
int clearHandledError(int depth, bool report);

// The boundary of a caller that handles the failures of the routines it
// calls: opened before the calls, it remembers the heap's depth; take() ends
// what those calls left pending (see clearHandledError) and returns its code.
// An error already pending when the scope opened is its caller's: take()
// leaves it pending, with its message, location and calling chain, and
// returns 0.
//   HandledErrorScope guard;
//   temeRotation(...);
//   if (guard.take() != 0) { ... skip this object, go on with the next }
class HandledErrorScope {
 public:
  HandledErrorScope() : depth_(heapDepth()), callersError_(errorPending()) {}
  int take(bool report = true) {
    return callersError_ ? 0 : clearHandledError(depth_, report);
  }
  // Whether an error was pending when the scope opened.
  bool callersError() const { return callersError_; }

 private:
  int depth_;
  bool callersError_;
};

// The check-in/check-out protocol of one routine: the constructor checks in,
// the destructor checks out unless fail() abandoned the scope, so that an
// error return leaves the routine code on the heap.
class RoutineScope {
 public:
  // The code is a text that outlives the scope (a literal).
  explicit RoutineScope(const char* code) : code_(code) { checkIn(code_); }
  ~RoutineScope() {
    if (!failed_) checkOut(code_);
  }
  RoutineScope(const RoutineScope&) = delete;
  RoutineScope& operator=(const RoutineScope&) = delete;

  // Abandons the scope (the code stays on the heap): `return scope.fail();`.
  void fail() { failed_ = true; }
  template <class T>
  T fail(T value) {
    failed_ = true;
    return value;
  }

  // Returns true (and abandons the scope) when an error is pending, for the
  // "returns at once when the error code is set" tests after a call.
  bool failedAfterCall() {
    if (errorCode() > 0) failed_ = true;
    return failed_;
  }

 private:
  const char* code_;
  bool failed_ = false;
};

}  // namespace astro
