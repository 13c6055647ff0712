/*
 * Checks how a text file of "name = value" lines becomes a list of items, and how the typed
 * getters read it back. Each test writes its text to one file in a temporary folder, loads it,
 * then compares the items and the console text. take() hands over what was printed since the last
 * take(), so its place among the steps matters.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace {

class InputTest : public astro::ConsoleTest {
 protected:
  std::string write(const std::string& text) { return dir.write("input.txt", text); }

  astro::TempDir dir{"input"};
  // Built from dir, so dir must stay declared above it: members are initialised in declaration
  // order.
  std::string path = dir.file("input.txt");
};

TEST_F(InputTest, ReadsItemsCommentsAndTabs) {
  astro::TYPE_INPUT input;
  input.loadItems(
      write("# comment\n  step = 60 ! seconds\n! other\na = b = c\n= blank name\n"
            "dir = dir#1\nvalue =\t\t3.5 4.5\r\nname\t= x\nno equals sign\nstep = 99\n"
            "n = None\nlist = 1, 2 3\n"));
  // Twelve lines give nine items: two comment lines and the line without an equals sign are
  // dropped, while the blank name and the repeated step each keep a slot.
  ASSERT_EQ(input.itemCount, 9);
  EXPECT_EQ(input.items[0].name, "step");
  EXPECT_EQ(input.items[0].value, "60");
  EXPECT_EQ(input.items[1].value, "b = c");
  EXPECT_EQ(input.items[2].name, "");
  EXPECT_EQ(input.items[3].value, "dir");
  EXPECT_EQ(input.items[4].value, "3.5 4.5");
  // A space before the equals sign is trimmed from the name, a tab is not.
  EXPECT_EQ(input.items[5].name, "name\t");
  // The repeated name is named with both lines; its first value is taken.
  EXPECT_EQ(take(),
            " Warning @loadItems: file " + path +
                ", line 10: the item step is given again (first on line 2); its first value, 60, "
                "is taken: an item's first line wins.\n"
                " \nload file: " + path + "\n " + std::string(62, '-') +
                "\nstep = 60\na = b = c\n = blank name\ndir = dir\nvalue = 3.5 4.5\nname\t = x\n"
                "step = 99\nn = None\nlist = 1, 2 3\n " +
                std::string(62, '-') + "\n \n");
}

TEST_F(InputTest, GettersAndAbsentItems) {
  astro::TYPE_INPUT input;
  input.loadItems(write("step = 60\nstep = 99\nvalue = 3.5 4.5 5.5\nn = None\nlist = 1, 2 3\n"));
  // Drops the listing and the repeat warning, so that the empty take() below speaks for the
  // getters alone.
  take();
  int step = -1;
  astro::getInteger(input, "step", step);
  EXPECT_EQ(step, 60);
  std::vector<double> values;
  astro::getRealArray(input, "value", 2, values);
  EXPECT_EQ(values, (std::vector<double>{3.5, 4.5}));
  std::vector<int> list;
  astro::getIntegerArray(input, "list", 3, list);
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));
  std::string text;
  astro::getString(input, "value", text);
  EXPECT_EQ(text, "3.5 4.5 5.5");
  EXPECT_EQ(take(), "");

  // A stored None counts as absent: step falls from 60 to 0 rather than keeping its old value.
  astro::getInteger(input, "n", step);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(take(), " warning @getInteger\n item not exists. item = n\n");
  double real = 1.0;
  astro::getReal(input, "Step", real);
  EXPECT_EQ(real, 0.0);
  EXPECT_EQ(
      take(),
      " Warning: Item with name Step not found.\n Returned 'None'\n warning @getInteger\n item "
      "not exists. item = Step\n");
  astro::getString(input, "missing", text);
  EXPECT_EQ(text, "None");

  // While the guard lives, the stop caused by reading 3.5 as an integer arrives as an exception.
  astro::StopGuard guard;
  EXPECT_THROW(astro::getIntegerArray(input, "value", 2, list), astro::ProcessStopped);
}

TEST_F(InputTest, TooManyItemsAndMissingFile) {
  std::string text;
  for (int i = 1; i <= 102; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  astro::TYPE_INPUT input;
  input.loadItems(write(text));
  EXPECT_EQ(input.itemCount, 100);
  const std::string printed = take();
  // Position 0 means that the warning precedes the listing, which still reaches k100.
  EXPECT_EQ(printed.find(" Warning: Too many items, only the first 100 will be stored.\n"), 0u);
  EXPECT_NE(printed.find("k100 = 100\n"), std::string::npos);

  std::filesystem::remove(path);
  // A failed load also empties the list, which held 100 items until here.
  input.loadItems(path);
  EXPECT_EQ(input.itemCount, 0);
  EXPECT_EQ(take(), " Error: Cannot open file " + path + "\n");

  input.loadItems(write("! only\n# comments\n"));
  EXPECT_EQ(take(), "");
}

}  // namespace
