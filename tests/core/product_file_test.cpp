#include "core/product_file.h"

#include "core/free_format.h"
#include "core/input_file.h"
#include "tests/core/console_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace astro {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A product longer than a stream's buffer, so that it reaches its file in
// parts, and shorter than what a pipe holds.
const std::string& longProduct() {
  static const std::string text = [] {
    std::string lines;
    for (int k = 0; k < 1000; ++k) lines += "line " + std::to_string(k) + " of the product\n";
    return lines;
  }();
  return text;
}

// What a program does around a product named name: a console line, the
// earlier product removed (as main_iod does), the product, another line.
bool consoleAroundProduct(const std::string& name) {
  printFree({"console before"});
  std::string why;
  const bool removed = removeProduct(name, &why);
  const bool written = writeProductFile(name, longProduct(), &why);
  printFree({"console after"});
  return removed && written;
}

class ProductFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("astro_product_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    product = (folder / "product.txt").string();
  }
  void TearDown() override { fs::remove_all(folder); }

  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the folder besides the product itself.
  std::string leftovers() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "product.txt") names += entry.path().filename().string() + " ";
    return names;
  }
  void writeEarlier() { std::ofstream(product) << "earlier\n"; }

  fs::path folder;
  std::string product;
};

TEST_F(ProductFileTest, CommitReplacesTheEarlierFileWhole) {
  writeEarlier();
  {
    ProductFile file(product);
    ASSERT_TRUE(file.ok());
    file.stream() << "new line 1\nnew line 2\n";
    EXPECT_EQ(read(product), "earlier\n");  // nothing under the final name yet
    ASSERT_TRUE(file.commit()) << file.failure();
  }
  EXPECT_EQ(read(product), "new line 1\nnew line 2\n");
  EXPECT_EQ(leftovers(), "");
}

TEST_F(ProductFileTest, AGivenUpProductLeavesTheEarlierFile) {
  writeEarlier();
  {
    ProductFile file(product);
    file.stream() << "half";
  }
  EXPECT_EQ(read(product), "earlier\n");
  EXPECT_EQ(leftovers(), "");
}

TEST_F(ProductFileTest, AMissingFolderIsNamed) {
  ProductFile file((folder / "absent" / "product.txt").string());
  EXPECT_FALSE(file.ok());
  EXPECT_FALSE(file.commit());
  EXPECT_NE(file.failure().find("absent/product.txt"), std::string::npos) << file.failure();
  std::string why;
  EXPECT_FALSE(writeProductFile((folder / "absent" / "x.txt").string(), "x", &why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

// Under a file-size limit the write fails as a write: commit reports it and
// the earlier file stays (run in a child, whose limit ends with it).
TEST_F(ProductFileTest, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheEarlierFile) {
  writeEarlier();
  EXPECT_EQ(exitStatusUnderFileSizeLimit(1024, [&] {
              ProductFile file(product);
              for (int k = 0; k < 1000; ++k)
                file.stream() << "a line of the product that is long enough\n";
              const bool committed = file.commit();
              const bool named = file.failure().find("File too large") != std::string::npos;
              return !committed && named ? 0 : 1;
            }),
            0);
  EXPECT_EQ(read(product), "earlier\n");
  EXPECT_EQ(leftovers(), "");
}

// A run ended by a signal while writing leaves the earlier file and no
// temporary file, and still ends by that signal: SIGPIPE as a write to a
// pipe whose reader has left raises it, SIGXCPU as a processor-time limit
// does.
TEST_F(ProductFileTest, ASignalWhileWritingRemovesTheTemporaryFile) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU}) {
    SCOPED_TRACE(strsignal(signalNumber));
    writeEarlier();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A signal that the test run ignores (as under nohup) has its default
      // action back, which the product then takes over.
      struct sigaction current {};
      ::sigaction(signalNumber, nullptr, &current);
      if (current.sa_handler == SIG_IGN) ::signal(signalNumber, SIG_DFL);
      struct rlimit noCore {0, 0};  // SIGXCPU would dump one
      ::setrlimit(RLIMIT_CORE, &noCore);
      ProductFile file(product);
      file.stream() << "half a product" << std::flush;
      if (signalNumber == SIGPIPE) {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(4);
        ::close(ends[0]);
        const ssize_t written = ::write(ends[1], "to nobody\n", 10);
        ::_exit(written < 0 ? 5 : 6);
      }
      ::raise(signalNumber);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(read(product), "earlier\n");
    EXPECT_EQ(leftovers(), "");
  }
}

// A name that is a symbolic link (or a chain of them) is written through:
// the file it leads to is replaced whole, the links stay links, and the
// temporary file lies beside that file. A link whose file does not exist
// yet makes that file.
TEST_F(ProductFileTest, ALinkedNameReplacesTheFileTheLinkLeadsTo) {
  fs::create_directory(folder / "store");
  const fs::path target = folder / "store" / "data.txt";
  std::ofstream(target) << "earlier\n";
  fs::create_symlink("store/data.txt", folder / "near");  // relative to the link's folder
  fs::create_symlink(folder / "near", product);            // a chain of two
  {
    ProductFile file(product);
    ASSERT_TRUE(file.ok()) << file.failure();
    file.stream() << "new\n";
    EXPECT_TRUE(fs::exists(target.string() + ".partial-" + std::to_string(::getpid())));
    ASSERT_TRUE(file.commit()) << file.failure();
  }
  EXPECT_EQ(read(target.string()), "new\n");
  EXPECT_TRUE(fs::is_symlink(product));
  EXPECT_TRUE(fs::is_symlink(folder / "near"));
  EXPECT_EQ(read(product), "new\n");
  EXPECT_EQ(leftovers(), "near store ");

  // A product given up leaves the target as it was.
  {
    ProductFile file(product);
    file.stream() << "half";
  }
  EXPECT_EQ(read(target.string()), "new\n");
  EXPECT_EQ(fs::directory_iterator(folder / "store")->path(), target);

  // A dangling link: its file is made, the link kept.
  const fs::path later = folder / "store" / "later.txt";
  fs::create_symlink(later, folder / "dangling");
  std::string why;
  ASSERT_TRUE(writeProductFile((folder / "dangling").string(), "made\n", &why)) << why;
  EXPECT_EQ(read(later.string()), "made\n");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));

  // A loop of links is named, nothing written.
  fs::create_symlink(folder / "loop_b", folder / "loop_a");
  fs::create_symlink(folder / "loop_a", folder / "loop_b");
  EXPECT_FALSE(writeProductFile((folder / "loop_a").string(), "x", &why));
  EXPECT_NE(why.find("loop_a: Too many levels of symbolic links"), std::string::npos) << why;
}

// A FIFO (as a pipe named as /dev/stdout is) cannot take a file renamed over
// it: the product is written straight into it, the FIFO kept. With nobody
// reading it the product fails at once instead of waiting.
TEST_F(ProductFileTest, AFifoIsWrittenStraightIntoAndKept) {
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    ProductFile file(fifo);
    EXPECT_FALSE(file.ok());
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure(), "cannot open " + fifo + ": no process reads it");
  }
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string why;
  EXPECT_TRUE(writeProductFile(fifo, "through the fifo\n", &why)) << why;
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer - 1), 17);
  ::close(reader);
  EXPECT_EQ(std::string(buffer), "through the fifo\n");
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(leftovers(), "fifo ");
}

// A replaced product keeps the permission bits and the owner of the file it
// replaces, also through a link, and is no more open while it is written;
// a new product has the default mode.
TEST_F(ProductFileTest, AReplacedProductKeepsTheModeAndOwner) {
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 4321 : ::geteuid();
  const gid_t group = root ? 4322 : ::getegid();
  fs::create_symlink("product.txt", folder / "link");
  const struct {
    mode_t mode;
    const char* name;
  } cases[] = {{0600, "product.txt"}, {0444, "product.txt"}, {0751, "link"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::to_string(c.mode));
    fs::remove(product);  // the last case's may be read-only
    writeEarlier();
    ASSERT_EQ(::chmod(product.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(product.c_str(), owner, group), 0);
    {
      ProductFile file((folder / c.name).string());
      ASSERT_TRUE(file.ok()) << file.failure();
      const mode_t partial = modeOf(product + ".partial-" + std::to_string(::getpid()));
      EXPECT_EQ(partial & ~c.mode, 0u) << std::oct << partial;
      file.stream() << "new\n";
      ASSERT_TRUE(file.commit()) << file.failure();
    }
    EXPECT_EQ(read(product), "new\n");
    EXPECT_EQ(modeOf(product), c.mode) << std::oct << modeOf(product);
    struct stat status {};
    ASSERT_EQ(::stat(product.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
  }
  fs::remove(product);
  for (const mode_t mask : {022, 077}) {
    const mode_t earlier = ::umask(mask);
    std::string why;
    const bool written = writeProductFile(product, "new\n", &why);
    ::umask(earlier);
    ASSERT_TRUE(written) << why;
    EXPECT_EQ(modeOf(product), 0666 & ~mask);
    fs::remove(product);
  }
}

// Where the process may not give the file's owner (another user's file in a
// folder it may write), the product is written all the same, owned by the
// writer, with the permission bits but no set-user-ID or set-group-ID bit.
TEST_F(ProductFileTest, AnOwnerThatCannotBeKeptIsNoFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
  writeEarlier();
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(product.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(product.c_str(), 06640), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(5432) != 0 || ::setuid(5431) != 0) ::_exit(2);
    std::string why;
    ::_exit(writeProductFile(product, "new\n", &why) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read(product), "new\n");
  struct stat made {};
  ASSERT_EQ(::stat(product.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 5431u);
  EXPECT_EQ(made.st_gid, 5432u);
  EXPECT_EQ(made.st_mode & 07777, 0640u);
}

// A name that leads to the console's own file (standard output sent to a
// file) adds the product to what the console wrote, in order, whatever way
// it is named; removing the earlier product leaves the console's file.
TEST_F(ProductFileTest, AProductNamedAsTheConsoleGoesIntoIt) {
  const std::string log = (folder / "log.txt").string();
  fs::create_symlink("/dev/stdout", folder / "to_stdout");
  fs::create_symlink(folder / "to_stdout", folder / "chain");
  fs::create_symlink("log.txt", folder / "to_log");
  const std::string names[] = {(folder / "chain").string(), "/dev/stdout", "/dev/fd/1",
                               "/proc/self/fd/1", log, (folder / "to_log").string()};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Opened as a shell's ">" does: not appending, so a separate open of the
    // file would write over the console's lines or have them written over.
    const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(runWithStandardOutput(descriptor, [&] { return consoleAroundProduct(name); }));
    ::close(descriptor);
    EXPECT_EQ(read(log), " console before\n" + longProduct() + " console after\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  }
  EXPECT_EQ(leftovers().find("partial"), std::string::npos) << leftovers();
  // Standard output through a pipe: both arrive.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_TRUE(runWithStandardOutput(
      ends[1], [&] { return consoleAroundProduct((folder / "chain").string()); }));
  ::close(ends[1]);
  std::string piped;
  char buffer[256];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, count);
  ::close(ends[0]);
  EXPECT_EQ(piped, " console before\n" + longProduct() + " console after\n");
}

// Another descriptor that the program was given (3> file) is written into
// when named as such; a descriptor open for reading only is not.
TEST_F(ProductFileTest, ADescriptorNamedAsSuchIsWrittenInto) {
  const std::string given = (folder / "given.txt").string();
  const int descriptor = ::open(given.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(::write(descriptor, "first\n", 6), 6);
  std::string why;
  EXPECT_TRUE(writeProductFile("/dev/fd/" + std::to_string(descriptor), "second\n", &why)) << why;
  EXPECT_TRUE(writeProductFile("/proc/" + std::to_string(::getpid()) + "/fd/" +
                                   std::to_string(descriptor),
                               "third\n", &why))
      << why;
  ::close(descriptor);
  EXPECT_EQ(read(given), "first\nsecond\nthird\n");
  // Read only: the name leads on to the file, which is replaced as any.
  const int reading = ::open(given.c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);
  EXPECT_TRUE(writeProductFile("/dev/fd/" + std::to_string(reading), "new\n", &why)) << why;
  ::close(reading);
  EXPECT_EQ(read(given), "new\n");
}

// removeProduct takes away the file under the name, or at the end of its
// links (the links stay), so that nothing earlier is read there; a later
// product there keeps the removed file's mode. A folder, a FIFO or a device
// is left as it is.
TEST_F(ProductFileTest, RemovingAProductKeepsItsLinksAndItsMode) {
  fs::create_directory(folder / "store");
  const std::string target = (folder / "store" / "data.txt").string();
  std::ofstream(target) << "earlier\n";
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::create_symlink("store/data.txt", product);
  std::string why;
  ASSERT_TRUE(removeProduct(product, &why)) << why;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(product));
  ASSERT_TRUE(writeProductFile(product, "new\n", &why)) << why;
  EXPECT_EQ(read(target), "new\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(fs::is_symlink(product));

  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder / "null");
  for (const fs::path& kept : {folder / "store", fs::path(fifo), folder / "null", folder / "absent"}) {
    EXPECT_TRUE(removeProduct(kept.string(), &why)) << kept;
  }
  EXPECT_TRUE(fs::is_directory(folder / "store"));
  EXPECT_TRUE(fs::exists(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A name that is a device at the look but a regular file at the open (put
// there in between) is replaced whole, not written over where it stands.
TEST_F(ProductFileTest, ARegularFilePutInPlaceOfADeviceIsReplacedWhole) {
  fs::create_symlink("/dev/null", product);
  setBeforeOpenHook([](const std::string& path) {
    setBeforeOpenHook(nullptr);
    fs::remove(path);
    std::ofstream(path) << "an earlier product, longer than the new one\n";
  });
  std::string why;
  const bool written = writeProductFile(product, "new\n", &why);
  setBeforeOpenHook(nullptr);
  EXPECT_TRUE(written) << why;
  EXPECT_EQ(read(product), "new\n");
  EXPECT_EQ(leftovers(), "");
}

// A process number that no process has: above the largest the system gives.
pid_t absentProcess() {
  long largest = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> largest;
  return static_cast<pid_t>(largest + 1);
}

// A run killed while writing (SIGKILL, which no handler sees) leaves its
// temporary file. The next product of the same file removes the temporary
// files of processes that no longer exist and keeps those of running
// processes (the test's parent; process 1, of another user unless the test
// runs as root) and every name that is not exactly the product's name, the
// mark and a process number.
TEST_F(ProductFileTest, TheNextProductRemovesTheTemporaryFilesOfEndedRuns) {
  writeEarlier();
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    ProductFile file(product);
    file.stream() << "half a product" << std::flush;
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string mark = product + ".partial-";
  ASSERT_TRUE(fs::exists(mark + std::to_string(killed)));

  const std::string absent = std::to_string(absentProcess());
  const std::vector<std::string> removed = {mark + std::to_string(killed), mark + absent};
  const std::vector<std::string> kept = {
      mark + std::to_string(::getppid()),
      mark + "1",
      mark + absent + "x",
      mark + "0" + absent,
      mark + "+" + absent,
      mark,
      mark + "0",
      mark + "99999999999999999999",
      (folder / "other.txt.partial-").string() + absent,
      (folder / "product.partial-").string() + absent,
  };
  for (const std::string& name : removed) std::ofstream(name) << "stale\n";
  for (const std::string& name : kept) std::ofstream(name) << "kept\n";
  // Not a regular file: a folder and a link of an absent process's number.
  const std::string absentFolder = mark + std::to_string(absentProcess() + 1);
  const std::string absentLink = mark + std::to_string(absentProcess() + 2);
  fs::create_directory(absentFolder);
  fs::create_symlink("product.txt", absentLink);

  std::string why;
  ASSERT_TRUE(writeProductFile(product, "new\n", &why)) << why;
  EXPECT_EQ(read(product), "new\n");
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(read(name), "kept\n") << name;
  EXPECT_TRUE(fs::is_directory(absentFolder));
  EXPECT_TRUE(fs::is_symlink(absentLink));

  // Another product in the folder removes its own and leaves this one's.
  std::ofstream(mark + absent) << "stale\n";
  ASSERT_TRUE(writeProductFile((folder / "other.txt").string(), "other\n", &why)) << why;
  EXPECT_TRUE(fs::exists(mark + absent));
  EXPECT_FALSE(fs::exists((folder / "other.txt.partial-").string() + absent));
}

}  // namespace
}  // namespace astro
