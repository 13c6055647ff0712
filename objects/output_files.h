// objects/output_files.h
// What the writers of the object files share: the output folders are made
// when missing, and a name taken from an input file becomes a safe part of a
// file name.
#pragma once

#include <string>

namespace astro {

// Makes the folder that holds the file (and its parents) when missing.
// A file name without a folder needs nothing. False, after a line naming the
// folder, when it cannot be made.
bool ensureParentFolder(const std::string& fileName);

// The text with every path separator ('/', '\\') and control character
// replaced by '_', so that an object's name cannot lead a file out of its
// folder.
std::string fileNamePart(const std::string& text);

}  // namespace astro
