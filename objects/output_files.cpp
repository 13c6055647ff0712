// objects/output_files.cpp
#include "objects/output_files.h"

#include <filesystem>
#include <system_error>

#include "core/textio.h"

namespace astro {

bool ensureParentFolder(const std::string& fileName) {
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  if (folder.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    printFree({"Error: cannot create the folder ", folder.string()});
    return false;
  }
  return true;
}

std::string fileNamePart(const std::string& text) {
  std::string part = text;
  for (char& c : part) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || code < 32 || code == 127) c = '_';
  }
  return part;
}

}  // namespace astro
