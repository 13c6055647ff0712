// Whether the reference data written by scripts/setup are in KALDO/files/.
#pragma once

#include <filesystem>

namespace astro {

inline bool referenceDataPresent() {
  for (const char* name : {"KALDO/files/EOP20170101_20230426.txt", "KALDO/files/leap.txt",
                           "KALDO/files/Nutation.dat", "KALDO/files/JPLEPH_DE440"}) {
    if (!std::filesystem::exists(name)) return false;
  }
  return true;
}

}  // namespace astro
