/*
 * Follows tables from creation through saving and loading to a numeric matrix, and checks the
 * refusals on the way. A column's type code decides which of its value vectors is filled and which
 * format descriptor it gets: 1 is real, 2 integer, 3 text. Saving writes five heading lines and a
 * leading row-name column, so a table that loads such a file needs one more column and must skip
 * those five lines.
 */
#include "core/table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

using astro::TYPE_TABLE;

namespace {

class TableTest : public astro::ConsoleTest {
 protected:
  std::vector<std::string> lines() {
    std::ifstream in(path);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
  }
  astro::TempDir dir{"table"};
  // Must stay declared after dir, because members are initialized in declaration order and this
  // one calls dir.
  std::string path = dir.file("table.txt");
};

TEST_F(TableTest, CreateNamesAndFormat) {
  TYPE_TABLE table;
  // Names are held to the 20-character column: 17 characters fit as they are, while 18 are cut to
  // 17 plus three dots.
  table.table_create(2, 2, {1, 3}, {std::string(17, 'a'), std::string(18, 'b')});
  EXPECT_EQ(table.rowNames[0], std::string(19, ' ') + "1");
  EXPECT_EQ(table.columns[0].realValues.size(), 2u);
  EXPECT_EQ(table.columns[1].textValues.size(), 2u);
  EXPECT_EQ(table.colNames[0], std::string(17, 'a'));
  EXPECT_EQ(table.colNames[1], std::string(17, 'b') + "...");
  EXPECT_EQ(table.introduction, "created by module_data in KEVA.");
  EXPECT_EQ(table.title, "data");

  table.table_create(1, 3, {3, 2, 1}, {}, std::vector<std::string>{"first"}, "intro", "T");
  EXPECT_EQ(table.formatText, "'(2x,A20,2x,A20,2x,I20,2x,ES20.10)'");
  EXPECT_EQ(table.rowNames[0], "first");
  EXPECT_EQ(table.title, "T");
  EXPECT_EQ(out.str(), "");

  // Code 4 is reported but does not stop the run; its column gets no values and an empty
  // descriptor, hence the two commas in a row below.
  table.table_create(1, 2, {4, 1}, {});
  EXPECT_EQ(out.str(), " Error @subroutine table_create!\n" +
                           astro::freeFormat({"Invalid input: columnType = ", 4, 1}) + "\n");
  EXPECT_TRUE(table.columns[0].realValues.empty());
  EXPECT_EQ(table.formatText, "'(2x,A20,,2x,ES20.10)'");
}

TEST_F(TableTest, SaveLoadAndMatrix) {
  TYPE_TABLE a;
  a.table_create(3, 5, {3, 2, 1, 1, 1}, {"city", "ID", "X", "Y", "Z"});
  a.columns[0].textValues = {"Beijing", "Graz", "Wettzell"};
  a.columns[1].intValues = {101, 102, 103};
  a.columns[2].realValues = {0.123456789012345, -2.5, 1e-7};
  a.columns[3].realValues = {1, 2, 3};
  a.columns[4].realValues = {4, 5, 6};
  // The file type is accepted in upper case and with trailing blanks.
  a.table_save(".TXT  ", path);
  EXPECT_EQ(out.str(), " saved data into '" + path + "'.\n");
  const auto text = lines();
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text[0], "title : data");
  EXPECT_EQ(text[2], "format : '(2x,A20,2x,A20,2x,I20,2x,ES20.10,2x,ES20.10,2x,ES20.10)'");
  EXPECT_EQ(text[3], "  " + astro::formatA("Index", 20) + "  " + astro::formatA("city", 20) + "  " +
                         astro::formatA("ID", 20) + "  " + astro::formatA("X", 20) + "  " +
                         astro::formatA("Y", 20) + "  " + astro::formatA("Z", 20));
  EXPECT_EQ(text[5], "  " + astro::formatA("1", 20) + "  " + astro::formatA("Beijing", 20) + "  " +
                         astro::formatI(101, 20) + "  " +
                         astro::formatES(0.123456789012345, 20, 10) + "  " +
                         astro::formatES(1, 20, 10) + "  " + astro::formatES(4, 20, 10));

  TYPE_TABLE b;
  b.table_create(3, 6, {3, 3, 2, 1, 1, 1}, {"Index", "city", "ID", "X", "Y", "Z"});
  b.table_load(".txt", path, 5);
  EXPECT_EQ(b.columns[0].textValues[2], "3");
  EXPECT_EQ(b.columns[1].textValues[2], "Wettzell");
  EXPECT_EQ(b.columns[2].intValues[1], 102);
  // Ten decimals are saved, 1.2345678901E-01, which loses about 2.3e-12 and so stays within the
  // tolerance.
  EXPECT_NEAR(b.columns[3].realValues[0], 0.123456789012345, 1e-11);

  astro::Matrix m;
  // Column numbers count from 1 while matrix indices count from 0: columns 3 and 4 are ID and X,
  // so m(1, 1) is X in the second row.
  astro::table_get_matrix(m, b, 3, 2, {}, {3, 4});
  EXPECT_EQ(m(2, 0), 103.0);
  EXPECT_EQ(m(1, 1), -2.5);

  astro::StopGuard guard;
  // Column 2 holds city names, which have no numeric value, and column 9 lies beyond the six that
  // exist.
  EXPECT_THROW(astro::table_get_matrix(m, b, 3, 1, {}, {2}), astro::ProcessStopped);
  EXPECT_THROW(astro::table_get_matrix(m, b, 3, 1, {}, {9}), astro::ProcessStopped);
  EXPECT_THROW(a.table_save(".csv", path), astro::ProcessStopped);
  TYPE_TABLE c;
  c.table_create(4, 6, {3, 3, 2, 1, 1, 1});
  EXPECT_THROW(c.table_load(".txt", path, 5), astro::ProcessStopped);  // one row short
}

// Numbers are read whole and must be finite; the refusal names the file and row.
TEST_F(TableTest, LoadReadsLongNumbersWholeAndRefusesNonFinite) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load. Cutting the number short would lose its exponent and give 1.0.
  std::ofstream(path) << "a 1.00000000000000000000000000001E+05 7\n";
  TYPE_TABLE t;
  t.table_create(1, 3, {3, 1, 2});
  t.table_load(".txt", path);
  EXPECT_EQ(t.columns[1].realValues[0], 1.0e5);
  EXPECT_EQ(t.columns[2].intValues[0], 7);
  // Drops earlier console text so that each comparison below sees just its own message.
  take();
  for (const char* bad : {"NaN", "-Infinity", "inf"}) {
    std::ofstream(path) << "a " << bad << " 7\n";
    astro::StopGuard guard;
    EXPECT_THROW(t.table_load(".txt", path), astro::ProcessStopped) << bad;
    EXPECT_EQ(take(), " Error @subroutine table_load!\n file " + path + ": row 1: '" + bad +
                          "' is not a real.\n");
  }
}

}  // namespace
