// core/table.h
// A small in-memory table of named rows and named, typed columns (reals,
// integers or 20-character texts), written to and read back from a
// fixed-layout text file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace astro {

constexpr int COLUMN_REAL = 1;
constexpr int COLUMN_INTEGER = 2;
constexpr int COLUMN_CHARACTER = 3;

// The values of one column: only the array of the column's type is used.
struct COLUMN {
  std::vector<double> realValues;
  std::vector<int> intValues;
  std::vector<std::string> textValues;  // at most 20 characters each
};

struct TYPE_TABLE {
  int nRows = 0;
  int nCols = 0;
  std::vector<std::string> rowNames;
  std::vector<std::string> colNames;
  std::string introduction;  // at most 1000 characters
  std::string title;         // at most 100 characters
  std::vector<int> columnType;
  std::string formatText;  // at most 200 characters
  int header = 1;          // the file gets its five header lines when 1
  std::vector<COLUMN> columns;

  // Sizes the table (replacing what it held): column names cut to 17
  // characters and "..." from 18 on, rows named by their number in 20
  // columns unless names are given, introduction "created by module_data in
  // KEVA." and title "data" unless given. A column of an unknown type prints
  // "Error @subroutine table_create!" and "Invalid input: columnType = "
  // with the types, and gets no storage.
  void table_create(int rows, int cols, const std::vector<int>& types,
                    const std::vector<std::string>& columnNames = {},
                    const std::optional<std::vector<std::string>>& names = std::nullopt,
                    const std::optional<std::string>& intro = std::nullopt,
                    const std::optional<std::string>& titleText = std::nullopt);

  // Reads nRows rows of nCols free-format values into the created table,
  // after skipping `skip` lines. A file type other than ".txt" (any case,
  // trailing blanks) prints two lines and stops the process; a missing or
  // short file or a value that is not of its column's type prints a message
  // naming the file and stops the process (status 1).
  void table_load(const std::string& fileType, const std::string& fileName,
                  std::optional<int> skip = std::nullopt);

  // Writes the five header lines (when header is 1) and one line per row of
  // 22-character fields, then prints "saved data into '<name>'.". A file
  // type other than ".txt" prints two lines and stops the process.
  void table_save(const std::string& fileType, const std::string& fileName) const;

  // The record's default value.
  void table_reset();

  void table_noop() const {}

  // Releases the names and columns; counts, types and texts stay.
  void table_destroy();
};

// M (n x nc) receives rows 1..n of the listed columns (1-based), integers
// as doubles; the row list is not used. A text column prints "unfinished
// part!" and stops the process; a column outside the table or n above its
// rows prints a message and stops the process (status 1).
void table_get_matrix(Matrix& M, const TYPE_TABLE& table, int n, int nc,
                      const std::vector<int>& rowIndex, const std::vector<int>& cols);

// Writes a three-row demonstration table to the file and reads it back.
void table_demo(const std::string& fileName = "files/output/mytable.txt");

}  // namespace astro
