// objects/output_files.cpp
#include "objects/output_files.h"

#include <filesystem>
#include <system_error>

#include "core/strings.h"
#include "core/textio.h"

namespace astro {

// Settles where an object's file goes: the name part is cleared of separators and control
// characters, a name is chosen that no other object of the same call holds, and the folder is made
// before the file is opened.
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
    // Taken as unsigned, so that bytes above 127, as in UTF-8 letters, do not turn into negative
    // codes below 32.
    const unsigned char code = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || code < 32 || code == 127) c = '_';
  }
  return part;
}

std::string outputFileName(const std::string& folder, const std::string& part, int position,
                           std::size_t maxLength, OutputFilesTaken& taken) {
  auto fitted = [&](const std::string& suffix) {
    // Folder and part give way, not the suffix: with maxLength 20 and "_2.txt", 14 characters are
    // left.
    const std::size_t room = maxLength > suffix.size() ? maxLength - suffix.size() : 0;
    return trimRight((folder + part).substr(0, room)) + suffix;
  };
  std::string file = trimRight((folder + part + ".txt").substr(0, maxLength));
  for (int attempt = 1;; ++attempt) {
    const auto found = taken.find(file);
    if (found == taken.end() || found->second == position) break;
    std::string suffix = "_" + intToString(position);
    if (attempt > 1) suffix += "_" + intToString(attempt);
    file = fitted(suffix + ".txt");
  }
  taken[file] = position;
  return file;
}

}  // namespace astro
