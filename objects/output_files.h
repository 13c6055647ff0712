// objects/output_files.h
// What the writers of the object files share: the output folders are made
// when missing, and a name taken from an input file becomes a safe part of a
// file name.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace astro {

// What a writer of one product did: wrote the whole file, had nothing to
// write (and touched no file), or could not write it (the earlier file, or
// none, stays under the name; a line says why).
enum class [[nodiscard]] ProductOutcome { Written, Nothing, Failed };

// Makes the folder that holds the file (and its parents) when missing.
// A file name without a folder needs nothing. False, after a line naming the
// folder, when it cannot be made.
bool ensureParentFolder(const std::string& fileName);

// The text with every path separator ('/', '\\') and control character
// replaced by '_', so that an object's name cannot lead a file out of its
// folder.
std::string fileNamePart(const std::string& text);

// The files one call of a writer has written, with the object (its position
// in its list) that wrote each.
using OutputFilesTaken = std::map<std::string, int>;

// The name of the file of object number position: folder + part + ".txt",
// cut to maxLength characters (less trailing blanks), unless another object
// of the same call has written that file; then folder + part + "_" +
// position + ".txt", the part cut so that the whole fits, so that objects of
// one name do not overwrite each other's files. The name is recorded as
// taken by position.
std::string outputFileName(const std::string& folder, const std::string& part, int position,
                           std::size_t maxLength, OutputFilesTaken& taken);

}  // namespace astro
