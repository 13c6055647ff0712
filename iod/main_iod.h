// iod/main_iod.h
// The command-line program main_iod: five arguments (station longitude,
// latitude, altitude, observation type, observation file) to an initial orbit,
// a console report and "iod_results.txt".
#pragma once

#include <string>
#include <vector>

namespace astro {

// Writes the usage text.
void printUsage();

// Capitalises the letters a to z of the text up to its last non-blank.
void toUpperInPlace(std::string& text);

// Reads a whole argument text as one finite number (plain decimal or exponent
// form, E or D exponent, blanks around it allowed); false for anything else.
bool parseNumberArgument(const std::string& text, double& value);

// Runs the program on its arguments (without the program name) and ends the
// process: status 0 after a determined orbit, 1 after the usage text, any
// invalid input, a failed determination or a report that cannot be written.
[[noreturn]] void main_iod(const std::vector<std::string>& arguments);

}  // namespace astro
