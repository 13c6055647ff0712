// core/table.cpp
#include "core/table.h"

#include <cmath>
#include <fstream>

#include "core/input_file.h"
#include "core/process.h"
#include "core/random.h"
#include "core/strings.h"
#include "core/textio.h"

namespace astro {

namespace {

// A name of 18 characters or more keeps its first 17 and "...".
std::string shortName(const std::string& name) {
  // The second trim is needed because the cut at 100 can end the text in blanks. An 18-character
  // name becomes 17 characters plus "...", 20 in all, which is just the width of a name field in
  // table_save; a 17-character name stays whole.
  std::string trimmed = trimRight(trimRight(name).substr(0, 100));
  return trimmed.size() < 18 ? trimmed : trimmed.substr(0, 17) + "...";
}

// Unlike the two helpers below, this one returns, so the caller goes on with the faulty column.
// The list printed holds the types of the whole table, not just the faulty one.
void reportInvalidTypes(const std::vector<int>& types) {
  printFree({"Error @subroutine table_create!"});
  std::vector<FormatArg> line = {"Invalid input: columnType = "};
  for (int type : types) line.emplace_back(type);
  printFree(line);
}

bool isTextFile(const std::string& fileType) {
  return scit(trimRight(fileType), ".txt");
}

[[noreturn]] void badFileType(const char* routine, const std::string& fileType) {
  printFree({routine});
  printFree({"Invalid fileType: ", fileType});
  stopProcess(kExitFailure);
}

[[noreturn]] void badTableFile(const std::string& fileName, const std::string& why) {
  printFree({"Error @subroutine table_load!"});
  printFree({"file " + fileName + ": " + why});
  stopProcess(kExitFailure);
}

}  // namespace

// Sizes every array from the counts clamped at 0, while nRows and nCols keep the values passed in;
// a negative count therefore gives empty arrays and loops that do not run. The member header is
// not touched, so a choice made before the call stays.
void TYPE_TABLE::table_create(int rows, int cols, const std::vector<int>& types,
                              const std::vector<std::string>& columnNames,
                              const std::optional<std::vector<std::string>>& names,
                              const std::optional<std::string>& intro,
                              const std::optional<std::string>& titleText) {
  nRows = rows;
  nCols = cols;
  const std::size_t rowCount = static_cast<std::size_t>(rows > 0 ? rows : 0);
  const std::size_t colCount = static_cast<std::size_t>(cols > 0 ? cols : 0);
  columnType.assign(colCount, 0);
  // Surplus types are ignored. A column without a type keeps 0, which is none of the three known
  // types, and so ends in the default branch below.
  for (std::size_t i = 0; i < colCount && i < types.size(); ++i) columnType[i] = types[i];
  rowNames.assign(rowCount, std::string());
  colNames.assign(colCount, std::string());
  // Assigning fresh COLUMN objects drops the values of an earlier table, also those of a type the
  // column no longer has.
  columns.assign(colCount, COLUMN());
  for (std::size_t i = 0; i < colCount; ++i) {
    switch (columnType[i]) {
      case COLUMN_REAL:
        columns[i].realValues.assign(rowCount, 0.0);
        break;
      case COLUMN_CHARACTER:
        columns[i].textValues.assign(rowCount, std::string());
        break;
      case COLUMN_INTEGER:
        columns[i].intValues.assign(rowCount, 0);
        break;
      default:
        reportInvalidTypes(columnType);
        break;
    }
  }
  introduction = "created by module_data in KEVA.";
  title = "data";
  formatText.clear();
  for (std::size_t i = 0; i < colCount; ++i)
    colNames[i] = i < columnNames.size() ? shortName(columnNames[i]) : std::string();
  // Names given in too small a number leave the remaining rows with an empty name; the row number
  // is used only when no list is given at all.
  for (std::size_t i = 0; i < rowCount; ++i)
    rowNames[i] = names ? (i < names->size() ? shortName((*names)[i]) : std::string())
                        : formatI(static_cast<long long>(i) + 1, 20);
  if (intro) introduction = trimRight(trimRight(*intro).substr(0, 1000));
  // The quotes are part of the text. Types {3, 2, 1} give '(2x,A20,2x,A20,2x,I20,2x,ES20.10)', the
  // first A20 being the row name. table_save only prints this text and lays out its rows by
  // itself, so a change of field widths has to be made in both places.
  std::string format = "'(2x,A20,";
  for (std::size_t i = 0; i < colCount; ++i) {
    if (columnType[i] == COLUMN_REAL) format += "2x,ES20.10";
    if (columnType[i] == COLUMN_INTEGER) format += "2x,I20";
    if (columnType[i] == COLUMN_CHARACTER) format += "2x,A20";
    if (i + 1 < colCount) format += ",";
  }
  format += ")'";
  formatText = format.substr(0, 200);
  if (titleText) title = trimRight(trimRight(*titleText).substr(0, 100));
}

void TYPE_TABLE::table_save(const std::string& fileType, const std::string& fileName) const {
  if (!isTextFile(fileType)) badFileType("Error @subroutine table_save!", fileType);
  const std::string file = trimRight(fileName);
  // Opening empties an existing file, so the file type is checked before this point.
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) {
    printFree({"Error @subroutine table_save!"});
    printFree({"cannot open file " + file});
    stopProcess(kExitFailure);
  }
  const std::size_t colCount = static_cast<std::size_t>(nCols > 0 ? nCols : 0);
  // These five lines are what a reader has to skip; table_demo passes 5 to table_load for that
  // reason.
  if (header == 1) {
    out << "title : " << trimRight(title) << '\n';
    out << "introduction : " << trimRight(introduction) << '\n';
    out << "format : " << trimRight(formatText) << '\n';
    std::string heading = "  " + formatA("Index", 20);
    std::string rule = "  " + std::string(20, '-');
    for (std::size_t c = 0; c < colCount; ++c) {
      heading += "  " + formatA(c < colNames.size() ? trimRight(colNames[c]) : "", 20);
      rule += "  " + std::string(20, '-');
    }
    // Each field takes 22 characters, so "Index" and eight column names (198 characters) fit
    // within the 200; the rule line is not cut.
    out << trimRight(heading.substr(0, 200)) << '\n' << rule << '\n';
  }
  for (int r = 0; r < nRows; ++r) {
    const std::size_t row = static_cast<std::size_t>(r);
    std::string line = "  " + formatA(row < rowNames.size() ? trimRight(rowNames[row]) : "", 20);
    // After table_destroy nCols still holds the old count while columns is empty. The bound on
    // columns.size(), like the size tests on the values below, keeps the loop inside the arrays; a
    // value that is absent is written as 0 or blank.
    for (std::size_t c = 0; c < colCount && c < columns.size(); ++c) {
      const COLUMN& column = columns[c];
      switch (columnType[c]) {
        case COLUMN_REAL:
          line += "  " +
                  formatES(row < column.realValues.size() ? column.realValues[row] : 0.0, 20, 10);
          break;
        case COLUMN_INTEGER:
          line += "  " + formatI(row < column.intValues.size() ? column.intValues[row] : 0, 20);
          break;
        case COLUMN_CHARACTER:
          line +=
              "  " +
              formatA(row < column.textValues.size() ? trimRight(column.textValues[row]) : "", 20);
          break;
        default:
          reportInvalidTypes(columnType);
          // Blanks of one full field keep the columns that follow in their places.
          line += std::string(22, ' ');
          break;
      }
    }
    out << trimRight(line) << '\n';
  }
  out.close();
  printFree({"saved data into '" + file + "'."});
}

// Reads each row in two steps: all values as texts first, then each text by a reader of its own
// according to the column type, so that a message can quote the offending value. The table must
// have been created with a column for every value on the line, including the row name that
// table_save puts in front.
void TYPE_TABLE::table_load(const std::string& fileType, const std::string& fileName,
                            std::optional<int> skip) {
  if (!isTextFile(fileType)) badFileType("Error @subroutine table_load!", fileType);
  const std::string file = trimRight(fileName);
  InputFile in(file);
  if (!in) badTableFile(file, "cannot be opened.");
  ListReader reader(in);
  for (int i = 0; skip && i < *skip; ++i)
    if (!reader.skipLine()) badTableFile(file, "ends within its header.");
  const std::size_t colCount = static_cast<std::size_t>(nCols > 0 ? nCols : 0);
  // Sized once and reused for every row: the targets write into these strings, so the vector must
  // not grow while a row is read.
  std::vector<std::string> texts(colCount);
  for (int r = 0; r < nRows; ++r) {
    const std::size_t row = static_cast<std::size_t>(r);
    std::vector<InputTarget> targets;
    for (std::string& text : texts) {
      // An omitted value (two commas in a row) leaves its target unchanged, so without clearing,
      // the text of the previous row would be taken again. Once cleared, it stays empty in a text
      // column and stops the process in a numeric one.
      text.clear();
      targets.emplace_back(text);
    }
    // A row may run over several lines: a line with too few values is completed from the next one,
    // and whatever follows the last value wanted is dropped.
    if (reader.read(targets) != ReadStatus::Ok)
      badTableFile(file, "row " + formatI(r + 1, 0) + " cannot be read.");
    for (std::size_t c = 0; c < colCount && c < columns.size(); ++c) {
      // A number is read whole (a cut one would read as another number).
      const std::string value =
          columnType[c] == COLUMN_CHARACTER ? texts[c].substr(0, 30) : texts[c];
      COLUMN& column = columns[c];
      ListReader valueReader(value);
      switch (columnType[c]) {
        case COLUMN_REAL: {
          double number = 0.0;
          // The reader accepts INF and NAN as reals, hence the separate test for a finite number.
          if (row >= column.realValues.size() || valueReader.read({number}) != ReadStatus::Ok ||
              !std::isfinite(number))
            badTableFile(file, "row " + formatI(r + 1, 0) + ": '" + value + "' is not a real.");
          column.realValues[row] = number;
          break;
        }
        case COLUMN_INTEGER: {
          int number = 0;
          // A value such as "1.5", or one outside the range of int, fails here rather than being
          // rounded or wrapped.
          if (row >= column.intValues.size() || valueReader.read({number}) != ReadStatus::Ok)
            badTableFile(file, "row " + formatI(r + 1, 0) + ": '" + value + "' is not an integer.");
          column.intValues[row] = number;
          break;
        }
        case COLUMN_CHARACTER:
          if (row < column.textValues.size()) column.textValues[row] = value.substr(0, 20);
          break;
        default:
          reportInvalidTypes(columnType);
          break;
      }
    }
  }
}

// This also sets header back to 1, which table_create does not do.
void TYPE_TABLE::table_reset() {
  *this = TYPE_TABLE();
}

void TYPE_TABLE::table_destroy() {
  rowNames.clear();
  colNames.clear();
  // With no columns left, table_load would still read its rows but store nothing, so table_create
  // has to come first again.
  columns.clear();
}

void table_get_matrix(Matrix& M, const TYPE_TABLE& table, int n, int nc,
                      const std::vector<int>& /*rowIndex*/, const std::vector<int>& cols) {
  // M keeps its former size and contents in this case.
  if (nc < 1) return;
  if (n < 0 || n > table.nRows || nc > static_cast<int>(cols.size())) {
    printFree({"Error @table_get_matrix: the rows or columns asked for are not in the table."});
    stopProcess(kExitFailure);
  }
  M.assign(n, nc, 0.0);
  for (int i = 0; i < nc; ++i) {
    // Column numbers count from 1, the arrays and M from 0: cols {3, 5} puts columns[2] into
    // column 0 of M and columns[4] into column 1.
    const int c = cols[static_cast<std::size_t>(i)];
    if (c < 1 || c > table.nCols || c > static_cast<int>(table.columns.size())) {
      printFree({"Error @table_get_matrix: the rows or columns asked for are not in the table."});
      stopProcess(kExitFailure);
    }
    const COLUMN& column = table.columns[static_cast<std::size_t>(c - 1)];
    const int type = table.columnType[static_cast<std::size_t>(c - 1)];
    // The arrays are open to callers, who may have replaced them with shorter ones, so the length
    // is tested as well as the type; a numeric column with fewer than n values ends in the last
    // branch, as a text column does.
    if (type == COLUMN_REAL && static_cast<int>(column.realValues.size()) >= n) {
      for (int r = 0; r < n; ++r) M(r, i) = column.realValues[static_cast<std::size_t>(r)];
    } else if (type == COLUMN_INTEGER && static_cast<int>(column.intValues.size()) >= n) {
      for (int r = 0; r < n; ++r) M(r, i) = column.intValues[static_cast<std::size_t>(r)];
    } else {
      printFree({"unfinished part!"});
      stopProcess(kExitFailure);
    }
  }
}

void table_demo(const std::string& fileName) {
  TYPE_TABLE a;
  a.table_create(3, 5, {3, 2, 1, 1, 1}, {"city", "ID", "X", "Y", "Z"});
  // Assigning a list replaces the storage made by table_create, so it needs one value per row.
  a.columns[0].textValues = {"Beijing", "Graz", "Wettzell"};
  a.columns[1].intValues = {101, 102, 103};
  for (int c = 2; c < 5; ++c) fillUniform(a.columns[static_cast<std::size_t>(c)].realValues, 3);
  a.table_save(".txt", fileName);
  TYPE_TABLE b;
  // One column more than in a: the row name written at the start of each line is read into the
  // text column "Index", which moves the other five one place to the right.
  b.table_create(3, 6, {3, 3, 2, 1, 1, 1}, {"Index", "city", "ID", "X", "Y", "Z"});
  b.table_load(".txt", fileName, 5);
  a.table_destroy();
  b.table_destroy();
}

}  // namespace astro
