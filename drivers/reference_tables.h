// drivers/reference_tables.h
// The first step of every program and driver that converts between time
// scales or between the inertial and the Earth-fixed frame: the
// Earth-orientation and leap-second tables load, or the run ends before
// anything is computed, with one line that names the table and why.
#pragma once

#include <string>

namespace astro {

// Loads both reference tables (the default files of those not loaded yet).
// When one is missing or refused, prints the one free-format line
// "Error @<caller>: Reference data could not be loaded: <file>[, line <n>]:
// <reason>", ends the failure (no report of it follows) and stops the
// process with status 1.
void requireReferenceTables(const std::string& caller);

}  // namespace astro
