// core/input.h
// A settings file of name = value lines held in memory: read, listed on the
// console and handed out by name as text, integers, doubles or arrays of
// them. Reports go to the console; nothing here uses the error heap.
#pragma once

#include <string>
#include <vector>

namespace astro {

constexpr int kMaxInputItems = 100;

struct TYPE_INPUT {
  struct Item {
    std::string name;   // at most 50 characters, no trailing blanks
    std::string value;  // at most 200 characters, no trailing blanks
  };

  std::string fileName;  // the file last loaded, at most 200 characters
  int itemCount = 0;
  std::vector<Item> items;  // items 1 to itemCount in file order

  // Blank file name, no items.
  void clearItems();

  // Clears, then reads the file: each line (cut at 256 characters) without
  // its leading blanks, skipped when blank or starting with "!" or "#", cut
  // at the first "!" and then at the first "#", is an item when it holds
  // "=": the name before the first "=", the value after it (TAB characters
  // turned into blanks), both trimmed. A name given again is stored again,
  // and a warning names the file, both lines and the first value, which the
  // look-ups take. At most 100 items; a 101st prints a warning and ends the
  // reading. A file that cannot be opened prints "Error: Cannot open file
  // <name>". Then lists the items.
  void loadItems(const std::string& name);

  // Prints the items (nothing when there are none).
  void showItems() const;

  // The value of the first item named key (exact comparison without
  // trailing blanks); "None" with two warning lines when there is none.
  std::string getItem(const std::string& key) const;
};

// The value read as one integer / double / the first n of them. An absent
// item (or the value "None") prints "warning @getInteger" and "item not
// exists. item = <key>" and gives zeros. A value that does not hold the
// numbers prints a message naming the key and stops the process (status 1).
void getInteger(const TYPE_INPUT& input, const std::string& key, int& value);
void getIntegerArray(const TYPE_INPUT& input, const std::string& key, int n,
                     std::vector<int>& values);
void getReal(const TYPE_INPUT& input, const std::string& key, double& value);
void getRealArray(const TYPE_INPUT& input, const std::string& key, int n,
                  std::vector<double>& values);

// The value without trailing blanks; "None" (after the same warning) when
// absent.
void getString(const TYPE_INPUT& input, const std::string& key, std::string& text);

// The text with every TAB character turned into a blank.
std::string replaceTabs(const std::string& text);

}  // namespace astro
