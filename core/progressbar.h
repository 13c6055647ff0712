// core/progressbar.h
// A one-line text progress bar on the console, redrawn in place: every
// update rewrites the line from its start, and the line is ended once the
// count reaches its total. One bar, progressBar, is shared.
#pragma once

#include <optional>
#include <string>

namespace astro {

struct CLS_CMD_PROGRESS {
  int total = 0;
  int width = 40;
  int current = 0;
  char doneChar = '#';
  char todoChar = '_';
  std::string title;  // at most 64 characters

  // Sets total, width and title (cut to 64 characters) and current = 0.
  void initProgress(int newTotal, int newWidth, const std::string& newTitle);

  // Sets the total, sets (setAbsolute absent or true) or advances current
  // (cut to the total, and to 0 from below) and redraws: title, "[", the
  // done cells, the cells to do, "] ", the percentage as F6.2, "%", then a
  // carriage return, or a line feed once current equals the total. A total
  // of 0 or less draws nothing.
  void updateProgress(int newTotal, int value, std::optional<bool> setAbsolute = std::nullopt);
};

// The shared bar.
CLS_CMD_PROGRESS& progressBar();

// Back to the start values (tests).
void resetProgressBar();

// Counts progressBar from 1 to 1000 under the title "word:".
void demoProgress();

}  // namespace astro
