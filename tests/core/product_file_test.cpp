#include "core/product_file.h"
#include "tests/core/console_capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
// temporary file, and still ends by that signal.
TEST_F(ProductFileTest, ASignalWhileWritingRemovesTheTemporaryFile) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    writeEarlier();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ProductFile file(product);
      file.stream() << "half a product" << std::flush;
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

}  // namespace
}  // namespace astro
