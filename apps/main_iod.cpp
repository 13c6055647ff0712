// apps/main_iod.cpp
// Entry of the main_iod program.
#include "iod/main_iod.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  astro::main_iod(arguments);
}
