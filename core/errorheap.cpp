/*
 * Keeps one process-wide record of the pending error and of the stack of routine codes entered so
 * far, and prints both as a report. checkIn pushes and checkOut pops; raiseError sets the pending
 * code and its text without touching the stack, so a later report can still name the chain that
 * led to the failure. The functions share the one object behind state(), where a code above zero
 * marks an error as pending. That code outlives reports and further check-ins until another raise
 * replaces it, or clearHandledError or resetErrorHeap ends it. Hit counts, the warning count,
 * switches and user messages survive clearHandledError but not resetErrorHeap.
 */
#include "core/errorheap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/textio.h"
#include "core/strings.h"

namespace astro {
namespace {

// Inclusive upper bound for switches and hit counters; raising an error does not test its number
// against it.
constexpr int kMaxErrorNumber = 999999;
constexpr int kMaxUserErrors = 999;
// Limits the stored message, detail and file name separately. The detail's leading blank counts
// towards it, and the chain is not limited by it: 100 codes of four characters with one separator
// each make 500.
constexpr std::size_t kTextLength = 200;

// A routine code as kept on the heap: four characters, blank-padded.
using RoutineCode = std::array<char, 4>;

// Slots of the heap at index depth and above hold leftovers; readers must stay below depth, which
// itself stays between 0 and kErrorHeapSize.
struct ErrorHeapState {
  std::array<RoutineCode, kErrorHeapSize> heap;  // entry 0 is the bottom
  int depth = 0;
  int code = 0;
  std::string text;
  std::string detail;
  std::string file;
  int line = 0;
  std::string chain;
  int warnings = 0;
  std::map<int, long> hits;             // only the codes that were counted
  // Presence of a key is what means "off"; the stored value is always false and is not read.
  std::map<int, bool> switchesChanged;  // codes whose switch is not the default true
  std::vector<std::pair<int, std::string>> userErrors;
};

// The function-local static is built on the first call, so the facility works even when another
// static object's constructor uses it. A reset assigns to the same object, so references taken
// earlier stay valid.
ErrorHeapState& state() {
  static ErrorHeapState s;
  return s;
}

// A routine code is exactly four characters, blank-padded or cut.
RoutineCode asRoutineCode(std::string_view code) {
  RoutineCode fixed = {' ', ' ', ' ', ' '};
  // Codes that agree in their first four characters become equal: "orbitA" and "orbitB" are both
  // kept as "orbi", and checkOut cannot tell them apart. A short "ab" becomes "ab" and two blanks.
  for (std::size_t k = 0; k < 4 && k < code.size(); ++k) fixed[k] = code[k];
  return fixed;
}

std::string codeText(const RoutineCode& code) {
  // The length is passed because the array has no terminating null. The padding blanks stay in the
  // text.
  return std::string(code.data(), code.size());
}

std::string cut(const std::string& text, std::size_t length) {
  return text.size() > length ? text.substr(0, length) : text;
}

// The integer in "its number of digits": the integer part of log10(x) plus one
// for a positive value. A value of zero or less has no digit count under that
// rule and is written as a plain signed decimal.
std::string digitsField(long long value) {
  // Zero and negative values must leave here, since log10 gives no usable width for them.
  if (value <= 0) return formatI(value, 0);
  // The conversion to int drops the fraction: 5014 has a log10 of about 3.70, which gives 3 + 1 =
  // 4 columns, and 99 gives 1 + 1 = 2. A width that came out too small would print asterisks in
  // place of the number.
  const int width = static_cast<int>(std::log10(static_cast<double>(value))) + 1;
  return formatI(value, width);
}

// Replaces the code and message together, so the two always match. Detail, file and line are left
// alone, so a detail set before the raise still appears in the report. A number of zero or less is
// stored but does not count as pending, because the tests ask for a code above zero.
void setPending(int errorNumber) {
  ErrorHeapState& s = state();
  s.code = errorNumber;
  s.text = cut(getErrorMessage(errorNumber), kTextLength);
}

// Built once, on the first lookup. Keys must be unique, since a map silently keeps the first of
// two equal keys. New entries should stay out of 90000 to 99999: getErrorMessage searches this
// table first, so a built-in number there would hide a user's message.
const std::map<int, const char*>& builtInMessages() {
  static const std::map<int, const char*> table = {
    {1, "No error actually occurred. It is a test error."},
    {2, "An unimplemented function has been called."},
    {3, "Error-heap overflows."},
    {4, "Popping empty error-heap is attempted."},
    {5, "Subname to be popped does not match error-heap top."},
    {6, "A conflict in configuration is detected."},
    {7, "Not all compulsory arguments are available."},
    {8, "Fail to read internal/external file."},
    {9, "Requested variable is not found in the given VariableModel."},
    {10, "An unimplemented TypeID(1) is specified."},
    {11, "An unimplemented TypeID(2) is specified."},
    {12, "An unaccessible logic is detected."},
    {13, "Fail to allocate/deallocate memory."},
    {14, "An obsolete function has been called."},
    {15, "An unexpected end of file is encountered."},
    {16, "Subroutine/function arguments are invliad or in conflict."},
    {17, "A conflict in setup/configuration is detected."},
    {18, "Program command-line arguments are in conflict."},
    {19, "One or more program command-line arguments are invalid."},
    {20, "File to open does not exist."},
    {1001, "Zero is divided."},
    {1002, "Iteration exceeds maximum before convergence."},
    {1003, "Matrix is not positive definite."},
    {1004, "Square root of a negative number is computed."},
    {1005, "Matrix is not square."},
    {1006, "A vector has all three components of naught."},
    {1007, "The x/y vectors for interpolation do not have consistent dimension."},
    {1008, "The nodes for interpolation have the same x values."},
    {1009, "Array dimensions do not match."},
    {1010, "Negative variance is found."},
    {1011, "Fail to solve the large sparse linear equation, due to invalid dimension (0) specified."},
    {1012, "Fail to solve the large sparse linear equation, due to a null row."},
    {1013, "Fail to solve the large sparse linear equation, due to duplicate rows in the matrix."},
    {1014, "Fail to solve the large sparse linear equation, due to a zero-pivot row."},
    {1015, "Fail to solve the large sparse linear equation, due to storage exceeding limit."},
    {1016, "Matrix is singular."},
    {2001, "Semi-major axis is not positive."},
    {2002, "Eccentricity is not between 0 (inclusive) and 1 (exclusive)."},
    {2003, "Specified state type is invalid."},
    {2004, "Unknown operation is specified."},
    {2005, "Unknown element is specified."},
    {2006, "Solving for eccentricity failed, due to invalid xi and eta."},
    {3001, "Unknown time system is specified."},
    {3002, "Size of EOP table exceeds maximum."},
    {3003, "Size of leap second table exceeds maximum."},
    {3004, "Given UTC is earlier than the first entry of leap second table."},
    {3005, "Given UTC is beyond the range in the EOP table."},
    {3006, "Unknown EOP model is specified."},
    {3007, "Fro/To frame is not 'inertial'/'fixed'."},
    {3008, "Unknwon body ID is specified for frame conversion."},
    {3009, "Failed in applying memory address for storing rotation series."},
    {3010, "Invalid axis is specified for a rotation."},
    {3011, "An unexpected end of rotation series is encountered."},
    {3012, "Leaptab is called before being initialized."},
    {3013, "Required degree of nutation series is smaller than that of given IAU1980 series."},
    {3014, "Invalid ID is specified for a celestial body."},
    {3015, "Invalid ephemeris type is specified for current celestial body."},
    {3016, "Cannot sync time since EOP/Leap is not initialized."},
    {3017, "Cell frame conversions exceed limit."},
    {3018, "Failed in applying memory address for storing frame conversion cache."},
    {3019, "Required frame conversion cannot be implemented with given cell conversions."},
    {3020, "Conversion has not be defined for given cell."},
    {3021, "Failed in applying memory address for storing added cell conversion to the cell sequence."},
    {3022, "Failed in applying memory address for storing cell conversion subroutine pointers."},
    {3023, "Invalid type is specified when requesting for lunisolar parameters."},
    {3024, "Cannot convert week/sec to day/sec without a valid starting epoch for an unknown system."},
    {4001, "No EOP records are read."},
    {4002, "No leap second records are read."},
    {4003, "Cannot open file due to unspecific cause."},
    {4004, "Cannot close file due to unspecific cause."},
    {4005, "Opening an inexistent file is attempted."},
    {4006, "Cannot read all the requied gravity coefficients in gravity model file."},
    {4007, "Number of dependent files exceeds uplimit."},
    {4008, "Cannot read one of lines in dependent_file_directories file."},
    {4009, "The required maxmum order or degree need to read exceeds general setting."},
    {4010, "File name for the JPLDE exceeds 80 characters."},
    {4011, "Specified JPLDE does not exist."},
    {4012, "Specified record length (RECL) for JPLDE is unacceptable."},
    {4013, "Specified KSIZE for JPLDE is unacceptable."},
    {4014, "Specifier FSIZER for JPLDE is unacceptable."},
    {4015, "Neither KSIZE or FSIZER is specified for JPLDE."},
    {4016, "FSIZER 3 requires KSIZE for JPLDE, which is not specified."},
    {4017, "JPLDE is requested before being properly initialized."},
    {4018, "Cannot request new FileUnit since maximum files are opened."},
    {4019, "Failed to request a unit with given base"},
    {4020, "The unit to be closed has no match in the opened files."},
    {4021, "Unsupported JPLDE is specified for SetDE2."},
    {4022, "Cannot write file due to unspecific cause."},
    {4023, "Cannot read file due to unspecific cause."},
    {4024, "Specified JPL DE version does not match the ephemeris file."},
    {4025, "Cannot find the requested keyword in input."},
    {4026, "Log file is not ready."},
    {5001, "Unknown integrator is specified."},
    {5002, "Initial guess of ACC/ATT interpolation location is not proper."},
    {5003, "Cannot set the active OPModel."},
    {5004, "The propagation model has not been properly initialized."},
    {5005, "Variable dimension changes between epochs when multi-step numerical method is employed."},
    {5006, "Non-uniform steps or non-consecutive epochs are found in multi-step numerical method."},
    {5007, "There is no gravity model corresponds to the specified gravity body."},
    {5008, "Celestrail ephemeris model haven't been asigned for non-central gravity body."},
    {5009, "There is no celestrial ephemeris model corresponds to the specified gravity body."},
    {5010, "Integrator has not been set when integrating procedure starts."},
    {5011, "Initial stepsize for integrator must be positive."},
    {5012, "Force model hasn't been set before integration."},
    {5013, "Fail to find an optimal stepsize in a variable-stepsize integrator."},
    {5014, "Truncation error exceeds given limit for fixed stepsize."},
    {5015, "Fail to initialize QRV Variable."},
    {5016, "Fail to initialize OD Variable."},
    {5017, "Input VAR is not specified for QRV."},
    {5018, "Invalid location is specified for ephemeris storage."},
    {5019, "Consecutive ephemeris entries have inconsistent dimensions."},
    {5020, "Unknown type of orbit analytical solution is specified."},
    {5021, "Cannot find supported state variables in QRV Variable."},
    {5022, "State type is not properly configured in the VAR."},
    {6001, "Iteration exceeds limit when solving for TOA/range measurement."},
    {6002, "The number of observations exceeds the limit."},
    {6003, "Unsupported type of observations is found."},
    {6004, "An unrecognizable satellite/station is related to the observations."},
    {6005, "Incompatible measurements are specified at the same time."},
    {6006, "An invalid time flag is specified."},
    {6007, "Available Cartesians of the target/tracker are not consistent in coordinate system."},
    {6008, "Requested measurement and given Cartesian are not compatible."},
    {6009, "An invalid equator type is specified."},
    {6010, "An invalid link type is specified."},
    {6011, "Observations are not ordered chronologically."},
    {6012, "Optional input variables must appear in pears."},
    {7001, "The specified gravity field degree/order is invalid."},
    {7002, "The specified gravity field degree is smaller than its order."},
    {7003, "The density model is not correctly set before use."},
    {7004, "A zero or negative altitude is requested for reference density."},
    {7005, "Invalid degree/order is requested for solid Earth tide."},
    {7006, "Invalid degree/order is requested for ocean tide."},
    {7007, "Invalid tide type is specified when requesting for spharm correction."},
    {8001, "The number of satellites exceeds the limit."},
    {9001, "PODVar elements are inconsistent with allocated PODModel."},
    {9002, "Invalid evalType is specified."},
    {9003, "Observations fed to the sequential estimator have different epochs."},
    {9004, "Unknown estimator is specified for POD."},
    {9005, "No related device is found when collecting variables to propagate."},
    {9006, "Not all observations are associated with proper rejection models."},
    {9007, "Variables of PODVar have inconsistent epochs."},
    {10001, "Cannot explore requied internal storage."},
    {10002, "Cannot release explored internal storage."},
    {11002, "Satellite names in GRACE L1B are inconsistent."},
    {11003, "Unexpected value is found in the GRACE L1B header."},
    {11004, "Unrecognizable record is found in the GRACE L1B file."},
    {51001, "Cannot get matlab engine open."},
    {51002, "Cannot implant created array in matlab engine."},
    {51003, "Cannot get current work directory."},
    {51004, "Error in inporting and runing command into matlab engine."},
    {51005, "Cannot get matlab engine close."},
    {51006, "There is no line data and properties has been added."},
    {51007, "Not all the added lines have been loaded."},
    {51008, "Matlab package cannot run in non-Win32 system."},
    {61001, "Failed to interpret a description."},
    {61002, "Specific wavelength factor exceeds limit."},
    {61003, "OBS type exceeds limit."},
    {61004, "Actual # of OBSERV exceeds specified value."},
    {61005, "# of OBS TYPE is missing in its first entry."},
    {61006, "# of SATELLTES exceeds limit."},
    {61007, "Actual # of SATELLTES exceeds specified value."},
    {61008, "Actual # of OBS TYPE per PRN exceeds # of OBS TYPE."},
    {61009, "The RINEX file does not start with RINEX VERSION / TYPE label."},
    {61010, "Type of file is invalid."},
    {61011, "Type of OBS is invalid."},
    {61012, "Default Wavelength Fact is invalid."},
    {61013, "# of PRN per specific WLFact is invalid."},
    {61014, "Satellite system in specific WLFact is invalid."},
    {61015, "Specified # of PRN per specific WLFact exceeds format limit."},
    {61016, "PRN number in specific WLFact is invalid or exceeds limit."},
    {61017, "Satllite system for OBS file is invalid."},
    {61018, "Explicit time system is missing for mixed satellite system."},
    {61019, "Time system and satellite system do not match."},
    {61020, "The RINEX file is not of a supported version."},
    {61021, "The RINEX file is not of a supported type."},
    {61022, "Failed to interpret an epoch in the data segment."},
    {61023, "SatNum in OBS data exceeds SatNum in Epoch."},
    {62001, "Failed to read in the sp3c Header."},
    {62002, "Failed to intepret the sp3c Header."},
    {62003, "The sp3 file is not of a supported version."},
  };
  return table;
}

}  // namespace

void checkIn(std::string_view code) {
  ErrorHeapState& s = state();
  // This comes before the push, so the report shows the chain as the failure left it, without the
  // routine now entering. The push below still happens, so that routine's own check-out finds its
  // code on top.
  if (s.code > 0) {
    reportErrors();
    printFree({" >> Emergent abort due to an unexpected error upon check-in!"});
  }
  // The 100th nested code fills slot 99; the next check-in finds depth at 100 and falls through to
  // error 3.
  if (s.depth < kErrorHeapSize) {
    s.heap[s.depth++] = asRoutineCode(code);
    return;
  }
  // Replaces any earlier pending code, which the block at the top has by then already reported.
  setPending(3);
  reportErrors();
  printFree({" >> Abort due to an error !"});
}

void checkOut(std::string_view code) {
  ErrorHeapState& s = state();
  // Must precede the comparison, which would otherwise read index -1. The pending code is not
  // changed on this path.
  if (s.depth <= 0) {
    reportErrors();
    printFree({" >> Emergent abort due to an unexpected error upon check-out !"});
    return;
  }
  // Both sides are in four-character form, so a short or long code matches the way it was pushed.
  // A difference means that some routine in between left without popping, as happens after a
  // failure that nobody has unwound.
  if (s.heap[s.depth - 1] != asRoutineCode(code)) {
    setPending(5);
    reportErrors();
    printFree({" >> Abort due to an error !"});
    return;
  }
  // Popping just lowers depth; the next push overwrites the slot.
  --s.depth;
}

void raiseError(int errorNumber) { setPending(errorNumber); }

void raiseError(int errorNumber, int line) {
  setPending(errorNumber);
  state().line = line;
}

// Builds on the two-argument form, so code, message, line and file are all set by one call.
void raiseError(int errorNumber, int line, const std::string& file) {
  raiseError(errorNumber, line);
  state().file = cut(file, kTextLength);
}

// Independent of the pending error: a warning neither sets a code nor appears in the report, and
// later check-ins stay quiet.
void raiseWarning(const std::string& message, const std::string& code) {
  ++state().warnings;
  printLine("WARNING[" + trimString(code) + "]: " + trimString(message));
}

void setErrorDetail(const std::string& detail) {
  // The blank goes in front before the cut, so at most 199 characters of the detail itself are
  // kept. reportErrors joins message and detail directly and relies on this blank to separate
  // them.
  state().detail = cut(" " + trimRight(detail), kTextLength);
}

// Flipping twice returns to the start: the first flip of an untouched code stores false, the
// second erases the entry again.
void setErrorSwitch(int errorNumber) {
  if (errorNumber < 0 || errorNumber > kMaxErrorNumber) return;
  setErrorSwitch(errorNumber, !errorSwitch(errorNumber));
}

void setErrorSwitch(int errorNumber, bool value) {
  if (errorNumber < 0 || errorNumber > kMaxErrorNumber) return;
  // Going back to true erases the entry instead of storing true, because errorSwitch looks only at
  // whether the key exists. A stored true would read as off.
  if (value)
    state().switchesChanged.erase(errorNumber);
  else
    state().switchesChanged[errorNumber] = false;
}

// Raising an error does not count a hit; callers that want one call this themselves. Code 0 is
// refused here although it has a switch.
void countErrorHit(int errorNumber) {
  if (errorNumber < 1 || errorNumber > kMaxErrorNumber) return;
  // The first hit creates the entry at zero and then raises it to 1.
  ++state().hits[errorNumber];
}

// The chain is a stored snapshot: check-ins and check-outs do not update it, so it must be rebuilt
// before it is read.
void buildCallingChain() {
  ErrorHeapState& s = state();
  if (s.depth <= 0) {
    s.chain = "EMPTY!";
    return;
  }
  s.chain.clear();
  // Codes are joined with their padding, bottom first: pushing "ab" and then "cdef" gives "ab
  // >cdef.", with the period after the last one.
  for (int i = 0; i < s.depth; ++i) s.chain += codeText(s.heap[i]) + (i + 1 < s.depth ? ">" : ".");
}

// Prints one of three forms: the pending error, else the recorded hits, else a line saying there
// are none. While an error is pending the hit list is not shown. Apart from refreshing the chain
// it changes nothing, so the same error can be reported again.
void reportErrors() {
  buildCallingChain();
  const ErrorHeapState& s = state();
  if (s.code > 0) {
    printLine(" Current calling chain: " + trimString(s.chain));
    printLine(" Errors detected:");
    printLine(" - Error code: " + digitsField(s.code));
    printLine(" - Error message: " + trimRight(s.text) + trimRight(s.detail));
    // A blank file name counts as none. The location heading appears if either file or line is
    // known, and each then prints on its own.
    const bool haveFile = !trimString(s.file).empty();
    if (haveFile || s.line != 0) printLine(" Approximate error location:");
    if (haveFile) printLine(" - File: " + trimRight(s.file));
    if (s.line != 0) printLine(" - Line: " + digitsField(s.line));
    return;
  }
  if (s.hits.empty()) {
    printLine(" No errors detected.");
    return;
  }
  printLine(" Errors recorded:");
  // The map is ordered by key, so the list runs by ascending error number, not by count or time.
  for (const auto& [number, count] : s.hits)
    printLine(" - #" + digitsField(number) + " is hit " + digitsField(count) + " times.");
}

int errorCode() { return state().code; }
int heapDepth() { return state().depth; }

std::string heapEntry(int index) {
  // Entry numbers start at 1 while the array starts at 0, so the valid range is 1 to depth.
  // Outside it the result is empty, which also keeps leftovers above the top from showing.
  if (index < 1 || index > state().depth) return std::string();
  return codeText(state().heap[index - 1]);
}

// Returns the text of the last build, which may be older than the heap; call buildCallingChain
// first for the current one. It is empty before the first build.
std::string callingChain() { return state().chain; }
// The message alone, without the detail that the report appends.
std::string errorMessageText() { return state().text; }
int warningCount() { return state().warnings; }

// A number outside the settable range has no entry and so reads as true.
bool errorSwitch(int errorNumber) { return state().switchesChanged.count(errorNumber) == 0; }

long errorHits(int errorNumber) {
  // Looks up with find because operator[] would insert a zero count, and a mere query would then
  // turn "No errors detected." into a hit list.
  const auto found = state().hits.find(errorNumber);
  return found == state().hits.end() ? 0 : found->second;
}

std::string getErrorMessage(int errorNumber) {
  const auto& table = builtInMessages();
  const auto found = table.find(errorNumber);
  if (found != table.end()) return found->second;
  // Searched in order of registration, so when a number was registered twice the first message
  // wins.
  for (const auto& [number, message] : state().userErrors)
    if (number == errorNumber) return message;
  return "Unknown error.";
}

void addUserError(int errorNumber, const std::string& message) {
  ErrorHeapState& s = state();
  // Tested before the number's range, so once 999 messages are stored even an out-of-range number
  // gets the "full" text.
  if (static_cast<int>(s.userErrors.size()) >= kMaxUserErrors) {
    printLine(" User error #" + digitsField(errorNumber) +
              " is not added. User-defined errors are full. Increase the hard-coded limit and "
              "try again.");
    return;
  }
  if (errorNumber < 90000 || errorNumber > 99999) {
    printLine(" User error #" + digitsField(errorNumber) +
              " is not added. User-defined errors should be numbered between 90000 and 99999.");
    return;
  }
  // Duplicates are not refused; a second entry takes up a place, but the lookup does not reach it.
  s.userErrors.emplace_back(errorNumber, trimRight(cut(message, kTextLength)));
}

// Assigning a fresh state also drops user messages, switches, hits and the warning count, so tests
// must register and set these again afterwards.
void resetErrorHeap() { state() = ErrorHeapState(); }

int clearHandledError(int depth, bool report) {
  ErrorHeapState& s = state();
  const int code = s.code;
  // Without a pending error even the depth argument is ignored, so codes of routines still running
  // stay on the heap.
  if (code <= 0) return 0;
  // Has to run before the fields are cleared and the heap is unwound, since the report reads the
  // code, message, location and chain from them.
  if (report) reportErrors();
  s.code = 0;
  s.text.clear();
  s.detail.clear();
  s.file.clear();
  s.line = 0;
  // Unwinding can only shorten the heap: with five codes on it, a depth of 2 leaves two, 7 leaves
  // all five and -1 leaves none. Without this step the codes of the failed routines would stay on
  // top, and the next check-out of an enclosing routine would raise error 5.
  s.depth = std::clamp(depth, 0, s.depth);
  return code;
}

}  // namespace astro
