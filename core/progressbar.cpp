// core/progressbar.cpp
#include "core/progressbar.h"

#include <cmath>
#include <ostream>

#include "core/textio.h"
#include "core/strings.h"

namespace astro {

namespace {

}  // namespace

// Keeps a count against a total and draws it as one console line, overwritten by the next draw
// until the count reaches the total. initProgress only sets state and prints nothing;
// updateProgress changes the count, clamps it and prints. The count lives in the bar between
// calls, and a relative update builds on it.
void CLS_CMD_PROGRESS::initProgress(int newTotal, int newWidth, const std::string& newTitle) {
  total = newTotal;
  width = newWidth;
  title = trimRight(newTitle.substr(0, 64));
  current = 0;
}

void CLS_CMD_PROGRESS::updateProgress(int newTotal, int value, std::optional<bool> setAbsolute) {
  total = newTotal;
  if (!setAbsolute || *setAbsolute)
    current = value;
  else
    current = current + value;
  // The upper cut comes first, so a negative total still leaves current at 0. The new state is
  // kept even when the next check returns without drawing.
  if (current > total) current = total;
  if (current < 0) current = 0;
  if (total <= 0) return;
  const int cells = width < 0 ? 0 : width;
  // The product as an integer, the quotient in single precision.
  const float share =
      static_cast<float>(static_cast<long long>(cells) * current) / static_cast<float>(total);
  // Rounds to the nearest cell: with 40 cells and a total of 1000, a count of 12 gives 0.48 and no
  // cell, 13 gives 0.52 and one.
  int done = static_cast<int>(std::lround(share));
  if (done > cells) done = cells;
  const float percent = 100.0f * static_cast<float>(current) / static_cast<float>(total);
  const char end = current < total ? '\r' : '\n';
  console() << formatRecord(
      "(5A,F6.2,2A)", {trimRight(title), "[", std::string(static_cast<std::size_t>(done), doneChar),
                       std::string(static_cast<std::size_t>(cells - done), todoChar), "] ",
                       static_cast<double>(percent), "%", std::string(1, end)});
  // A line that ends in a carriage return has no line feed to push it out, so it is flushed
  // explicitly.
  console().flush();
}

CLS_CMD_PROGRESS& progressBar() {
  static CLS_CMD_PROGRESS instance;
  return instance;
}

void resetProgressBar() {
  progressBar() = CLS_CMD_PROGRESS();
}

void demoProgress() {
  CLS_CMD_PROGRESS& bar = progressBar();
  bar.title = "word:";
  for (int i = 1; i <= 1000; ++i) bar.updateProgress(1000, i, true);
}

}  // namespace astro
