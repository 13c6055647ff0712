// tests/tle/tle_samples.h
// What the element-set tests share: the two lines of an ISS element set and
// a record parsed from two lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tle/tle.h"

namespace astro {

inline const std::string kIss1 =
    "1 25544U 98067A   24101.50000000  .00016717  00000-0  10270-3 0  9998";
inline const std::string kIss2 =
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

// The record of two element lines; the lines must parse.
inline TYPE_TLE parsedTle(const std::string& line1, const std::string& line2) {
  TYPE_TLE record;
  record.line1 = line1;
  record.line2 = line2;
  EXPECT_TRUE(TLE_parseLines(record));
  return record;
}

}  // namespace astro
