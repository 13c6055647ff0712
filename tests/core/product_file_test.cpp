#include "core/product_file.h"
#include "tests/core/console_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace astro {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace astro
