/*
 * Checks the line counter and the matrix reader and writer on small files in a temporary
 * directory, comparing the values, the exact console text and the error state left behind.
 * Matrices are flat vectors stored column by column while a file holds them row by row, so
 * expected vectors look transposed against the text. A missing file or a too small matrix is
 * reported and control returns to the caller, whereas bad numbers, an early end of file and a
 * failed write stop the run, seen here as a ProcessStopped exception or as a child's exit status.
 */
#include "core/textfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

class TextFilesTest : public ConsoleTest {
 protected:
  std::string write(const std::string& name, const std::string& contents) const {
    return dir.write(name, contents);
  }
  static std::string contents(const std::string& file) { return TempDir::read(file); }

  // Built anew with the fixture for each test, so file names can repeat between tests. The
  // failed-write test counts directory entries and needs to start from an empty directory.
  TempDir dir{"textfiles"};
};

TEST_F(TextFilesTest, LineCountPassesOverBlankLines) {
  // The 15-line case has sixteen line ends, one of which closes an empty line: five headers plus
  // ten data lines remain.
  const struct {
    const char* contents;
    int lines;
  } cases[] = {
      {"", 0},
      {"   \n\t \n\n", 0},
      {"h1\nh2\nh3\nh4\nh5\n\n1 2\n3 4\n5\n6\n7\n8\n9\n10\n11\n12\n", 15},
      {"a\r\n \r\nb", 2},                  // CR line ends, no final line end
      {", x\n/\n  text 'open\nlast\n", 4},  // comma, slash and quote lines count once
  };
  int index = 0;
  for (const auto& c : cases) {
    // Starts at -1 so that a count left unset cannot pass for the zero expected of blank files.
    int count = -1;
    get_lines_num(write("f" + std::to_string(index++), c.contents), count);
    EXPECT_EQ(count, c.lines) << c.contents;
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(TextFilesTest, LineCountOfAMissingFileWarns) {
  const std::string missing = dir.file("absent.txt");
  int count = -1;
  // The trailing blanks are not part of the name: the warning below must quote the path without
  // them.
  get_lines_num(missing + "   ", count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out.str(), " Warning @subroutine get_lines_num\n File \"" + missing + "\" does not exist.\n");
  // Looking for the file must not create it.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(TextFilesTest, ReadMatrixSkipsHeadersAndBlankLines) {
  const std::string file = write("m.txt",
                                 "header one\n"
                                 "header two\n"
                                 "\n"
                                 "  \t\n"
                                 "header three\n"
                                 "header four\n"
                                 "header five\n"
                                 "1.0 2.0 3.0\n"
                                 "\n"
                                 "4,5.5D1,6e-1 extra values\n");
  std::vector<double> matrix;
  // Only lines with text count towards the five headers. Were the two blank ones counted, reading
  // would start at "header four" and stop on a value that is not a number.
  EXPECT_TRUE(readMatrix(file, 2, 3, matrix, 5));
  // Row 2 is 4, 55 and 0.6: commas separate, D marks an exponent as E does, and what follows the
  // third value is dropped.
  EXPECT_EQ(matrix, (std::vector<double>{1.0, 4.0, 2.0, 55.0, 3.0, 0.6}));
}

TEST_F(TextFilesTest, ReadMatrixRowsSpanLinesAndStopAtASlash) {
  const std::string file = write("m.txt",
                                 "1 2\n"
                                 "3 99 99\n"
                                 "4 / 8 8\n"
                                 "5 6 7\n");
  // Sized and filled beforehand, so that elements the read passes over show up as -1.0. Row 2 sits
  // at indices 1, 4 and 7.
  std::vector<double> matrix(9, -1.0);
  readMatrix(file, 3, 3, matrix);
  // Row 1 takes 3 from the next line and skips the rest of it; the slash
  // leaves row 2 at its previous values from the second column on.
  EXPECT_EQ(matrix, (std::vector<double>{1.0, 4.0, 5.0, 2.0, -1.0, 6.0, 3.0, -1.0, 7.0}));
}

TEST_F(TextFilesTest, ReadMatrixOfAMissingFileSaysSoAndLeavesNothingPending) {
  const std::string missing = dir.file("absent.txt");
  std::vector<double> matrix = {1.0, 2.0};
  EXPECT_FALSE(readMatrix(missing + "  ", 1, 2, matrix));
  EXPECT_EQ(take(), " Error: Matrix file \"" + missing + "\" does not exist.\n");
  // The caller's values survive a failed open; the matrix is neither cleared nor resized.
  EXPECT_EQ(matrix, (std::vector<double>{1.0, 2.0}));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(TextFilesTest, ReadMatrixOfNoRowsReadsNothing) {
  const std::string file = write("m.txt", "not a number\n");
  std::vector<double> matrix;
  // With no rows wanted, the text is never parsed as a number, so it cannot stop the run.
  readMatrix(file, 0, 3, matrix);
  EXPECT_TRUE(matrix.empty());
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(TextFilesTest, ReadMatrixStopsOnBadInput) {
  // In the header case only "h" has text, so the second of the two header lines is never found.
  const struct {
    const char* contents;
    int header;
  } cases[] = {
      {"1 2 3\n4 5\n", 0},     // ends within row 2
      {"1 2 3\n4 x 6\n", 0},   // not a number
      {"h\n\n  \n", 2},        // ends within the header
      {"1 2 3\n4 NaN 6\n", 0},  // not finite
      {"1 2 -Inf\n4 5 6\n", 0},
  };
  for (const auto& c : cases) {
    std::vector<double> matrix;
    // Guards one case at a time. The stop arrives as an exception carrying the exit status, which
    // lets the loop go on to the next input.
    StopGuard guard;
    try {
      readMatrix(write("bad.txt", c.contents), 2, 3, matrix, c.header);
      ADD_FAILURE() << "no stop for " << c.contents;
    } catch (const ProcessStopped& stop) {
      EXPECT_EQ(stop.status, kExitFailure);
    }
  }
}

TEST_F(TextFilesTest, ReadMatrixRefusalsNameTheRowAndFile) {
  const struct {
    const char* contents;
    const char* message;
  } cases[] = {
      {"1 2 3\n4 5\n", "Error: Unexpected end of file in row 2 of the matrix of "},
      {"1 2 3\n4 x 6\n", "Error: A value that is not a number in row 2 of the matrix of "},
      {"1 2 3\n4 NaN 6\n", "Error: A value that is not a finite number in row 2 of the matrix of "},
  };
  for (const auto& c : cases) {
    const std::string file = write("bad.txt", c.contents);
    std::vector<double> matrix;
    StopGuard guard;
    EXPECT_THROW(readMatrix(file, 2, 3, matrix), ProcessStopped);
    // Each pass expects its own message alone, so take() has to empty the captured text as well as
    // return it. Rows are numbered from 1.
    EXPECT_EQ(take(), std::string(" ") + c.message + file + "\n");
  }
}

TEST_F(TextFilesTest, WriteMatrixWritesOneRecordPerRow) {
  // The old text is longer than the new, so any of it left behind the new records would fail the
  // comparison.
  const std::string file = write("w.txt", "old contents that are longer than the new ones\n");
  const std::vector<double> matrix = {1.0, 3.0, 2.0, -4.25};  // column by column
  EXPECT_TRUE(writeMatrix(2, 2, matrix, file, "(2F8.3)"));
  EXPECT_EQ(contents(file), "   1.000   2.000\n   3.000  -4.250\n");

  std::vector<double> back;
  // The round trip is exact because three decimals hold each of these values in full.
  readMatrix(file, 2, 2, back);
  EXPECT_EQ(back, matrix);

  writeMatrix(1, 3, std::vector<double>{1.0, 2.0, 3.0}, file, "(2I0)");  // reversion: two records for one row
  // I0 pads nothing, so 1 and 2 run together as "12"; the format is then used up and 3 starts a
  // new record.
  EXPECT_EQ(contents(file), "12\n3\n");
}

// A write that fails (here past a file-size limit, in a child whose limit
// ends with it) stops the run with status 1 and keeps the earlier file whole.
TEST_F(TextFilesTest, WriteMatrixThatCannotBeWrittenStopsAndKeepsTheEarlierFile) {
  const std::string file = write("w.txt", "earlier\n");
  // Each record is two fields of 12 plus a line end, 25 bytes, so 400 rows make 10000 bytes, far
  // past the limit of 1024.
  EXPECT_EQ(exitStatusUnderFileSizeLimit(1024, [&] {
              writeMatrix(400, 2, std::vector<double>(800, 1.5), file, "(2F12.4)");
              return 0;  // a write reported as done
            }),
            kExitFailure);
  EXPECT_EQ(contents(file), "earlier\n");
  std::size_t entries = 0;
  // Any partial or temporary file left beside w.txt would raise the count to 2.
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(TextFilesTest, WriteMatrixRefusesATooSmallMatrix) {
  const std::string file = dir.file("w.txt");
  // Three values cannot fill 2 x 2. The size is checked before the file is touched, so none is
  // created.
  EXPECT_FALSE(writeMatrix(2, 2, std::vector<double>{1.0, 2.0, 3.0}, file, "(2F8.3)"));
  EXPECT_EQ(take(), " Error: The matrix holds fewer than 2 x 2 values; nothing is written to " +
                        file + "\n");
  EXPECT_EQ(errorCode(), 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TextFilesTest, MatrixFormsReshapeAndWriteTheirLeadingBlock) {
  const std::string file = write("m.txt", "1 2\n3 4\n");
  Matrix matrix(3, 3, 9.0);
  // The 3 x 3 matrix takes the shape that was read; none of its old 9.0 values remain.
  readMatrix(file, 2, 2, matrix);
  EXPECT_EQ(matrix.rows, 2);
  EXPECT_EQ(matrix.cols, 2);
  EXPECT_EQ(matrix.data, (std::vector<double>{1.0, 3.0, 2.0, 4.0}));

  Matrix same(2, 2, 7.0);
  // On failure the shape stays 2 x 2, not the 3 x 3 asked for.
  EXPECT_FALSE(readMatrix(dir.file("absent.txt"), 3, 3, same));
  EXPECT_EQ(same.rows, 2);
  EXPECT_EQ(same.data, (std::vector<double>(4, 7.0)));

  const Matrix big = Matrix::fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The first four stored values of big are 1, 4, 7 and 2, so the writer must step between columns
  // by big's own three rows, not by the two it writes.
  EXPECT_TRUE(writeMatrix(2, 2, big, file, "(2F4.1)"));
  EXPECT_EQ(contents(file), " 1.0 2.0\n 4.0 5.0\n");
  // Four rows are more than big has; the refusal leaves the text of the previous write in place.
  EXPECT_FALSE(writeMatrix(4, 2, big, file, "(2F4.1)"));
  EXPECT_EQ(contents(file), " 1.0 2.0\n 4.0 5.0\n");
  EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace astro
