#include "core/filedef.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errorheap.h"
#include "core/free_format.h"
#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

class FileUnitTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    resetFileUnits();
  }
  void TearDown() override {
    resetFileUnits();  // closes the units before the folder goes
    ConsoleTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  std::string existing(const std::string& name, const std::string& contents = "") const {
    return dir.write(name, contents);
  }

  TempDir dir{"filedef"};
};

TEST_F(FileUnitTest, UnitsCountFromHundredAndAreReused) {
  FILE first = newFile(existing("a.txt", "first line\n"));
  FILE second = newFile(existing("b.txt"));
  EXPECT_EQ(first.unit, 100);
  EXPECT_EQ(second.unit, 101);
  EXPECT_EQ(openFileCount(), 2);

  std::string line;
  ASSERT_NE(unitStream(100), nullptr);
  EXPECT_TRUE(readTextLine(*unitStream(100), line));
  EXPECT_EQ(line, "first line");

  clfi(100);
  EXPECT_FALSE(unitIsOpen(100));
  EXPECT_TRUE(fs::exists(path("a.txt")));  // kept
  FILE third = newFile(existing("c.txt"));
  EXPECT_EQ(third.unit, 100);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(FileUnitTest, DeleteOnCloseTakesUnitsFromThreeHundred) {
  FILE scratch;
  scratch.name = path("scratch.txt");
  scratch.statusUnknown = true;
  scratch.deleteOnClose = true;
  scratch.opfi();
  EXPECT_EQ(scratch.unit, 300);
  *unitStream(300) << "temporary\n";
  FILE other = scratch;
  other.name = path("scratch2.txt");
  other.opfi();
  EXPECT_EQ(other.unit, 301);

  clfi(300);
  EXPECT_FALSE(fs::exists(path("scratch.txt")));
  EXPECT_TRUE(fs::exists(path("scratch2.txt")));
  EXPECT_EQ(openFileCount(), 1);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(FileUnitTest, UnknownStatusCreatesAMissingFile) {
  FILE created = newFile(path("new.txt"), true);
  EXPECT_EQ(created.unit, 100);
  EXPECT_TRUE(fs::exists(path("new.txt")));
  EXPECT_EQ(fs::file_size(path("new.txt")), 0u);
  *unitStream(created.unit) << "written\n";
  clfi(created.unit);
  std::ifstream in(path("new.txt"));
  std::string line;
  EXPECT_TRUE(readTextLine(in, line));
  EXPECT_EQ(line, "written");
}

TEST_F(FileUnitTest, MissingOldFileRaisesAndChecksOut) {
  FILE missing = newFile(path("absent.txt"));
  EXPECT_EQ(errorCode(), 4005);
  EXPECT_EQ(missing.unit, -1);
  EXPECT_EQ(openFileCount(), 0);
  EXPECT_EQ(heapDepth(), 0);
  EXPECT_FALSE(fs::exists(path("absent.txt")));
}

TEST_F(FileUnitTest, FileAlreadyOpenOnlyWarns) {
  const std::string name = existing("shared.txt");
  FILE first = newFile(name);
  FILE second;
  second.name = name;
  second.unit = 555;  // stale: not an open unit
  second.opfi();
  EXPECT_EQ(out.str(), "WARNING[opfi]: Opening an opened file is attempted and will be ignored.\n");
  EXPECT_EQ(second.unit, -1);
  EXPECT_EQ(openFileCount(), 1);
  // Opening the same record again keeps its own open unit.
  first.opfi();
  EXPECT_EQ(first.unit, 100);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(FileUnitTest, FailedOpenFreesItsEntry) {
  FILE bad = newFile(path("no_such_dir/file.txt"), true);
  EXPECT_EQ(errorCode(), 4003);
  EXPECT_EQ(bad.unit, -1);
  EXPECT_EQ(openFileCount(), 0);
  EXPECT_FALSE(unitIsOpen(100));
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "opfi");
}

TEST_F(FileUnitTest, FullRegistryRaises4018AndOpensNothing) {
  for (int i = 0; i < kMaxManagedFiles; ++i) {
    const FILE file = newFile(path("f" + std::to_string(i)), true);
    ASSERT_EQ(file.unit, 100 + i);
  }
  FILE extra = newFile(path("extra"), true);
  EXPECT_EQ(errorCode(), 4018);
  EXPECT_EQ(extra.unit, -1);
  EXPECT_EQ(openFileCount(), kMaxManagedFiles);
  EXPECT_FALSE(fs::exists(path("extra")));
  ASSERT_EQ(heapDepth(), 2);
  EXPECT_EQ(heapEntry(1), "opfi");
  EXPECT_EQ(heapEntry(2), "rqfu");
  EXPECT_EQ(rqfu(100), -1);

  // With the error pending the manager opens no more files, even with room.
  clfi(100);
  FILE later = newFile(path("later"), true);
  EXPECT_EQ(later.unit, -1);
  EXPECT_FALSE(fs::exists(path("later")));
}

TEST_F(FileUnitTest, ClosingAFixedUnitRaises4020AndLeavesItOpen) {
  ASSERT_TRUE(openFixedUnit(372, existing("fixed.txt"), false));
  EXPECT_FALSE(openFixedUnit(372, existing("other.txt"), false));
  clfi(372);
  EXPECT_EQ(errorCode(), 4020);
  EXPECT_TRUE(unitIsOpen(372));
  ASSERT_EQ(heapDepth(), 1);
  EXPECT_EQ(heapEntry(1), "clfi");
  EXPECT_TRUE(closeFixedUnit(372));
  EXPECT_FALSE(unitIsOpen(372));
}

TEST_F(FileUnitTest, FixedUnitCountsAsAlreadyOpenAndIsNotSeenByRqfu) {
  const std::string name = existing("fixed.txt");
  ASSERT_TRUE(openFixedUnit(100, name, false));
  FILE file = newFile(name);
  EXPECT_EQ(file.unit, -1);
  EXPECT_EQ(out.str(), "WARNING[opfi]: Opening an opened file is attempted and will be ignored.\n");
  EXPECT_EQ(rqfu(100), 100);
  EXPECT_FALSE(closeFixedUnit(101));
}

TEST_F(FileUnitTest, ClosingAnUnopenedUnitOnlyWarns) {
  FILE open = newFile(existing("a.txt"));
  clfi(250);
  EXPECT_EQ(out.str(), "WARNING[clfi]: Closing an unopened file is attempted and will be ignored.\n");
  EXPECT_EQ(openFileCount(), 1);
  EXPECT_TRUE(unitIsOpen(open.unit));
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(heapDepth(), 0);
}

TEST_F(FileUnitTest, RqfuSkipsRegisteredUnitsOnly) {
  EXPECT_EQ(rqfu(100), 100);
  EXPECT_EQ(rqfu(12000), 12000);
  newFile(existing("a.txt"));
  newFile(existing("b.txt"));
  clfi(100);
  EXPECT_EQ(rqfu(100), 100);
  EXPECT_EQ(rqfu(101), 102);
  EXPECT_EQ(rqfu(12000), 12000);
  EXPECT_EQ(heapDepth(), 0);
}

// A unit opened by name is a sequential text file: a write ends the file
// after the record written, whether the unit is then closed, flushed,
// repositioned or read. A fixed unit is written in place.
TEST_F(FileUnitTest, AWriteEndsASequentialFileAfterTheRecordWritten) {
  const std::string old = "old line 1\nold line 2\nold line 3\n";
  const struct {
    const char* what;
    std::function<std::string(std::iostream&)> use;  // gives what the unit read
    std::string read;
    std::string contents;  // the file after the close
  } cases[] = {
      {"write and close", [](std::iostream& unit) { unit << "new\n"; return std::string(); }, "",
       "new\n"},
      {"write, flush, write again",
       [](std::iostream& unit) {
         unit << "new\n" << std::flush;
         unit << "second\n";
         return std::string();
       },
       "", "new\nsecond\n"},
      {"write, then read from the start",
       [](std::iostream& unit) {
         unit << "new\n";
         unit.seekg(0);
         std::string line, lines;
         while (readTextLine(unit, line)) lines += line + "|";
         return lines;
       },
       "new|", "new\n"},
      {"read a record, then write the next",
       [](std::iostream& unit) {
         std::string line;
         readTextLine(unit, line);
         unit.seekp(unit.tellg());
         unit << "second\n";
         return line;
       },
       "old line 1", "old line 1\nsecond\n"},
      {"write longer than the file",
       [](std::iostream& unit) {
         unit << std::string(40, 'x') << "\n";
         return std::string();
       },
       "", std::string(40, 'x') + "\n"},
      {"read only, nothing written",
       [](std::iostream& unit) {
         std::string line;
         readTextLine(unit, line);
         return line;
       },
       "old line 1", old},
  };
  for (const auto& c : cases) {
    const std::string name = existing("seq.txt", old);
    FILE file = newFile(name);
    ASSERT_GE(file.unit, 0) << c.what;
    EXPECT_EQ(c.use(*unitStream(file.unit)), c.read) << c.what;
    clfi(file.unit);
    EXPECT_EQ(TempDir::read(name), c.contents) << c.what;
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(take(), "");

  // The file opened is the file cut, wherever the working directory has
  // moved since it was opened by a relative name.
  const fs::path home = fs::current_path();
  const std::string opened = existing("moved.txt", old);
  fs::create_directories(path("sub"));
  const std::string twin = existing("sub/moved.txt", old);
  fs::current_path(fs::path(opened).parent_path());
  FILE moved = newFile("moved.txt");
  fs::current_path("sub");
  if (moved.unit >= 0) {
    *unitStream(moved.unit) << "new\n";
    clfi(moved.unit);
  }
  fs::current_path(home);
  EXPECT_GE(moved.unit, 0);
  EXPECT_EQ(TempDir::read(opened), "new\n");
  EXPECT_EQ(TempDir::read(twin), old);

  // A fixed unit (such as a record file written by position) keeps its length.
  const std::string fixed = existing("fixed.txt", old);
  ASSERT_TRUE(openFixedUnit(372, fixed, false));
  *unitStream(372) << "new\n";
  EXPECT_TRUE(closeFixedUnit(372));
  EXPECT_EQ(TempDir::read(fixed), "new\nline 1\nold line 2\nold line 3\n");
}

// A unit on a pipe has no end to cut: every line written arrives, across
// flushes, and the close is clean, whether the pipe is one of the process's
// own descriptors named as such or a FIFO opened by its name.
TEST_F(FileUnitTest, AUnitOnAPipeTakesEveryLine) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  const struct {
    std::string name;
    int writer;  // the test's own write end, closed once the unit is
    int reader;
  } pipes[] = {{"/dev/fd/" + std::to_string(ends[1]), ends[1], ends[0]}, {fifo, -1, fifoReader}};
  for (const auto& pipe : pipes) {
    SCOPED_TRACE(pipe.name);
    FILE unit = newFile(pipe.name);
    ASSERT_GE(unit.unit, 0) << take();
    std::iostream& stream = *unitStream(unit.unit);
    stream << "line 1\nline 2\nline 3\n" << std::flush;
    stream << "line 4\n";
    EXPECT_TRUE(stream.good());
    clfi(unit.unit);
    if (pipe.writer >= 0) ::close(pipe.writer);
    std::string received;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe.reader, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe.reader);
    EXPECT_EQ(received, "line 1\nline 2\nline 3\nline 4\n");
  }
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(take(), "");
}

// What a program does around a unit named name, its standard output being
// the console: console lines before, between and after the unit's records
// (one record ended by a single character), the unit closed (deleting its
// file when asked) before the last. False when the unit did not open or
// write, or could be moved back over the console's lines.
bool consoleAroundUnit(const std::string& name, bool deleteOnClose) {
  setConsole(nullptr);
  printFree({"console before"});
  FILE file;
  file.name = name;
  file.deleteOnClose = deleteOnClose;
  file.opfi();
  if (file.unit < 0) return false;
  std::iostream& unit = *unitStream(file.unit);
  unit << "record 1\n";
  printFree({"console between"});
  const bool rewound = static_cast<bool>(unit.seekp(0));
  unit.clear();
  unit << "record 2";
  unit.put('\n');
  printFree({"console before the close"});
  const bool written = unit.good();
  clfi(file.unit);
  printFree({"console after"});
  return written && !rewound && errorCode() == 0;
}

// A unit named as standard output, or on the very file it is sent to, goes
// into the console's own descriptor: the console's lines before, between and
// after its records stay, in order, whatever way it is named, and a unit
// deleted on close leaves the console's file and the links to it. Through a
// pipe both arrive.
TEST_F(FileUnitTest, AUnitNamedAsTheConsoleGoesIntoIt) {
  const std::string log = path("log.txt");
  fs::create_symlink("/dev/stdout", path("to_stdout"));
  fs::create_symlink(path("to_stdout"), path("chain"));
  const std::string expected =
      " console before\nrecord 1\n console between\nrecord 2\n console before the close\n"
      " console after\n";
  const struct {
    std::string name;
    bool deleteOnClose;
  } cases[] = {{"/dev/stdout", false},
               {path("chain"), false},
               {"/dev/fd/1", false},
               {log, false},
               {log, true},
               {path("chain"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.deleteOnClose ? " deleted on close" : ""));
    // Opened as a shell's ">" does: not appending.
    const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(runWithStandardOutput(descriptor,
                                      [&] { return consoleAroundUnit(c.name, c.deleteOnClose); }));
    ::close(descriptor);
    EXPECT_EQ(TempDir::read(log), expected);
  }
  EXPECT_TRUE(fs::is_symlink(path("chain")));

  for (const std::string& name : {std::string("/dev/stdout"), path("chain")}) {
    SCOPED_TRACE(name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_TRUE(runWithStandardOutput(ends[1], [&] { return consoleAroundUnit(name, false); }));
    ::close(ends[1]);
    std::string piped;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      piped.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    EXPECT_EQ(piped, expected);
  }
}

// A record opened for reading only takes a regular file alone: a folder, a
// FIFO that nobody writes (no wait for a writer) and a device are refused
// with 4003 naming the file, and no unit stays taken. A regular file and a
// link to one are read.
TEST_F(FileUnitTest, AnInputRecordTakesARegularFileOnly) {
  WatchedFifo fifo(path("fifo"));
  ASSERT_TRUE(fifo.made());
  fs::create_directory(path("folder"));
  for (const std::string& name : {path("folder"), fifo.path(), std::string("/dev/zero")}) {
    resetErrorHeap();
    FILE input = newInputFile(name);
    EXPECT_EQ(input.unit, -1) << name;
    EXPECT_EQ(errorCode(), 4003) << name;
    reportErrors();
    EXPECT_NE(take().find(" - Error message: Cannot open file due to unspecific cause. (" + name +
                          " is not a regular file)\n"),
              std::string::npos)
        << name;
    EXPECT_EQ(openFileCount(), 0);
  }
  EXPECT_FALSE(fifo.opened());
  resetErrorHeap();
  const std::string file = existing("input.txt", "first\n");
  fs::create_symlink(file, path("link"));
  for (const std::string& name : {file, path("link")}) {
    FILE input = newInputFile(name);
    ASSERT_GE(input.unit, 0) << name;
    std::string line;
    EXPECT_TRUE(readTextLine(*unitStream(input.unit), line));
    EXPECT_EQ(line, "first");
    clfi(input.unit);
  }
  EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace astro
