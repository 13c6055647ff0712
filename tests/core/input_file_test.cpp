#include "core/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/textio.h"
#include "tests/core/console_capture.h"

namespace astro {
namespace {

namespace fs = std::filesystem;

// Only a regular file is opened; a folder, a FIFO that nobody writes (the
// open does not wait for a writer), a device that never ends and a missing
// name are refused, each with its reason.
TEST(InputFile, TakesARegularFileOnly) {
  TempDir dir("input_file");
  WatchedFifo fifo(dir.file("fifo"));
  ASSERT_TRUE(fifo.made());
  fs::create_directory(dir.file("folder"));
  const struct {
    std::string name;
    InputRefusal refusal;
    const char* reason;
  } cases[] = {
      {dir.file("folder"), InputRefusal::NotRegular, "is not a regular file"},
      {fifo.path(), InputRefusal::NotRegular, "is not a regular file"},
      {"/dev/zero", InputRefusal::NotRegular, "is not a regular file"},
      {dir.file("absent"), InputRefusal::Missing, "does not exist"},
      {dir.file("absent/below"), InputRefusal::Missing, "does not exist"},
  };
  for (const auto& c : cases) {
    InputFile in(c.name);
    EXPECT_FALSE(in.is_open()) << c.name;
    EXPECT_FALSE(in) << c.name;
    EXPECT_EQ(in.refusal(), c.refusal) << c.name;
    EXPECT_EQ(in.reason(), c.reason) << c.name;
    std::string line;
    EXPECT_FALSE(readTextLine(in, line)) << c.name;
    InputRefusal refusal = InputRefusal::None;
    EXPECT_EQ(openRegularFile(c.name, &refusal), -1) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
  EXPECT_FALSE(fifo.opened());
}

// What a test puts in place of the file between the look and the open.
enum class Swap { Fifo, Device };
Swap swapTo = Swap::Fifo;

void swapBeforeOpen(const std::string& path) {
  setBeforeOpenHook(nullptr);  // once
  fs::remove(path);
  if (swapTo == Swap::Fifo)
    ::mkfifo(path.c_str(), 0600);
  else
    fs::create_symlink("/dev/zero", path);
}

// A regular file at the look that is a FIFO or a device when opened is
// refused by the look at the descriptor opened: a FIFO nobody writes would
// read as empty, /dev/zero would never end.
TEST(InputFile, AFileSwappedBetweenTheLookAndTheOpenIsRefused) {
  TempDir dir("input_file");
  for (const Swap swap : {Swap::Fifo, Swap::Device}) {
    const std::string name = dir.write("swapped.txt", "text\n");
    swapTo = swap;
    setBeforeOpenHook(swapBeforeOpen);
    InputRefusal refusal = InputRefusal::None;
    std::string reason;
    const int descriptor = openRegularFile(name, &refusal, &reason);
    setBeforeOpenHook(nullptr);
    if (descriptor >= 0) ::close(descriptor);
    EXPECT_EQ(descriptor, -1) << name;
    EXPECT_EQ(refusal, InputRefusal::NotRegular);
    EXPECT_EQ(reason, "is not a regular file");
    fs::remove(name);
  }
}

// A regular file, or a link to one, reads and seeks as a file stream does,
// also after the stream has been moved.
TEST(InputFile, ReadsAndSeeksARegularFileOrALinkToOne) {
  TempDir dir("input_file");
  const std::string file = dir.write("text.txt", "first\nsecond\n");
  fs::create_symlink(file, dir.file("link"));
  for (const std::string& name : {file, dir.file("link")}) {
    InputFile in(name);
    ASSERT_TRUE(in.is_open()) << name;
    EXPECT_EQ(in.refusal(), InputRefusal::None);
    std::string line;
    ASSERT_TRUE(readTextLine(in, line));
    EXPECT_EQ(line, "first");
    const std::streampos second = in.tellg();
    InputFile moved(std::move(in));
    ASSERT_TRUE(readTextLine(moved, line));
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(readTextLine(moved, line));
    moved.clear();
    moved.seekg(second);
    ASSERT_TRUE(readTextLine(moved, line));
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(in.is_open());
  }
  InputFile reopened;
  reopened.open(dir.file("absent"));
  EXPECT_FALSE(reopened);
  reopened.open(file);
  EXPECT_TRUE(reopened.is_open());
  std::string line;
  EXPECT_TRUE(readTextLine(reopened, line));
}

}  // namespace
}  // namespace astro
