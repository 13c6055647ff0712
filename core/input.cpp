// core/input.cpp
#include "core/input.h"

#include <fstream>
#include <map>
#include <utility>

#include "core/input_file.h"
#include "core/process.h"
#include "core/textio.h"
#include "core/strings.h"

namespace astro {

namespace {

// Reads a file of name = value lines into a list of items and answers typed look-ups on it.
// loadItems fills the list and echoes it through showItems; the getters fetch an item's text
// through presentValue and getItem, and the numeric ones parse it with a ListReader. An absent
// item is reported and leaves zeros or the text None, while a value that does not parse ends the
// process through badValue.
std::string trimLeft(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The item's value, or an empty optional-like flag when absent ("None").
bool presentValue(const TYPE_INPUT& input, const std::string& key, std::string& value) {
  // None is the marker getItem returns for a missing name, so an item whose value in the file is
  // None counts as absent too.
  value = trimRight(input.getItem(key));
  if (value == "None") {
    printFree({"warning @getInteger"});
    printFree({"item not exists. item = " + trimRight(key)});
    return false;
  }
  return true;
}

[[noreturn]] void badValue(const std::string& key, const std::string& value) {
  printFree({"Error @getInteger: the value of item " + trimRight(key) +
             " does not hold the numbers asked for: " + value});
  stopProcess(kExitFailure);
}

}  // namespace

std::string replaceTabs(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    if (c == '\t') c = ' ';
  return result;
}

void TYPE_INPUT::clearItems() {
  fileName.clear();
  itemCount = 0;
  items.clear();
}

void TYPE_INPUT::loadItems(const std::string& name) {
  clearItems();
  // Only the kept name is cut to 200 characters; the file is opened by the full name.
  fileName = trimRight(trimRight(name).substr(0, 200));
  InputFile in(trimRight(name));
  // Failing to open is not fatal here: the list stays empty, and each later look-up reports its
  // item as missing.
  if (!in) {
    printFree({"Error: Cannot open file " + trimRight(name)});
    return;
  }
  std::string line;
  int lineNumber = 0;
  // The line and the position of each name's first item, for the warning
  // on a repeated name.
  std::map<std::string, std::pair<int, std::size_t>> firstItem;
  while (readTextLine(in, line)) {
    ++lineNumber;
    // The cut comes before the trim, so indentation counts towards the 256 characters.
    line = trimLeft(line.substr(0, 256));
    if (trimRight(line).empty() || line[0] == '!' || line[0] == '#') continue;
    // Quotes give no protection from the comment marks: "title = run #2" keeps the value run.
    // Without a mark, find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('!'));
    line = line.substr(0, line.find('#'));
    // The first equals sign splits the line, so "a = b = c" gives the name a and the value "b =
    // c".
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Tested only when a further item turns up, so a file holding exactly the limit loads without
    // the warning.
    if (static_cast<int>(items.size()) >= kMaxInputItems) {
      printFree({"Warning: Too many items, only the first 100 will be stored."});
      break;
    }
    Item item;
    item.name = trimRight(trimLeft(line.substr(0, equals)).substr(0, 50));
    // Tabs become blanks before the trimming because trimLeft strips blanks only.
    item.value = trimRight(trimLeft(replaceTabs(line.substr(equals + 1))).substr(0, 200));
    // Both items are kept; the look-ups take the first of a name, so a
    // later line of the same name changes nothing and is named here.
    const auto first = firstItem.emplace(item.name, std::make_pair(lineNumber, items.size()));
    if (!first.second) {
      const auto [firstLineNumber, index] = first.first->second;
      printFree({"Warning @loadItems: file " + trimRight(name) + ", line " +
                 formatI(lineNumber, 0) + ": the item " + item.name +
                 " is given again (first on line " + formatI(firstLineNumber, 0) + "); its first value, " +
                 items[index].value + ", is taken: an item's first line wins."});
    }
    items.push_back(item);
  }
  itemCount = static_cast<int>(items.size());
  showItems();
}

void TYPE_INPUT::showItems() const {
  if (itemCount <= 0) return;
  printFree({""});
  printFormatted("(A,A)", {"load file: ", trimRight(fileName)});
  printFree({std::string(62, '-')});
  // Bounded by the vector's size as well as itemCount, so a count that is too large cannot index
  // past the end.
  for (int i = 0; i < itemCount && i < static_cast<int>(items.size()); ++i)
    printFormatted("(A,' = ',A)", {trimRight(items[static_cast<std::size_t>(i)].name),
                                   trimRight(items[static_cast<std::size_t>(i)].value)});
  printFree({std::string(62, '-')});
  printFree({""});
}

// Searches from the front, which is what makes the first of several equal names win. The
// comparison is case-sensitive.
std::string TYPE_INPUT::getItem(const std::string& key) const {
  const std::string wanted = trimRight(key);
  for (int i = 0; i < itemCount && i < static_cast<int>(items.size()); ++i)
    if (trimRight(items[static_cast<std::size_t>(i)].name) == wanted)
      return items[static_cast<std::size_t>(i)].value;
  printFree({"Warning: Item with name " + wanted + " not found."});
  printFree({"Returned 'None'"});
  return "None";
}

void getInteger(const TYPE_INPUT& input, const std::string& key, int& value) {
  std::string text;
  value = 0;
  if (!presentValue(input, key, text)) return;
  ListReader reader(text);
  if (reader.read({value}) != ReadStatus::Ok) badValue(key, text);
}

void getIntegerArray(const TYPE_INPUT& input, const std::string& key, int n,
                     std::vector<int>& values) {
  std::string text;
  // Sized before the look-up, so the caller gets n zeros even when the item is absent; a negative
  // n gives an empty vector.
  values.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0);
  // The look-up comes before the test of n, so a missing item is reported even when no numbers are
  // wanted.
  if (!presentValue(input, key, text) || n <= 0) return;
  std::vector<InputTarget> targets;
  for (int& v : values) targets.emplace_back(v);
  ListReader reader(text);
  if (reader.read(targets) != ReadStatus::Ok) badValue(key, text);
}

void getReal(const TYPE_INPUT& input, const std::string& key, double& value) {
  std::string text;
  value = 0.0;
  if (!presentValue(input, key, text)) return;
  ListReader reader(text);
  if (reader.read({value}) != ReadStatus::Ok) badValue(key, text);
}

void getRealArray(const TYPE_INPUT& input, const std::string& key, int n,
                  std::vector<double>& values) {
  std::string text;
  values.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
  if (!presentValue(input, key, text) || n <= 0) return;
  ListReader reader(text);
  if (reader.readArray(values) != ReadStatus::Ok) badValue(key, text);
}

// Hands the text over unparsed, so no value found here can end the process.
void getString(const TYPE_INPUT& input, const std::string& key, std::string& text) {
  std::string value;
  if (!presentValue(input, key, value)) {
    text = "None";
    return;
  }
  text = value;
}

}  // namespace astro
