// Text files through the calls of whichever system the test is built for:
// replacing, claiming a free name, a folder that does not exist, and
// Windows' error numbers onto the codes.
#include "results/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zanrip {
namespace {

namespace fs = std::filesystem;

class TextFileAnyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("zanrip-any-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // UTF-8 path text of a name in the folder.
  std::string Path(const std::string& name) const {
    const std::u8string text = (folder_ / fs::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(text.begin(), text.end());
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }
  fs::path folder_;
};

TEST_F(TextFileAnyTest, ReplacesAFileWithCrLfLines) {
  const std::string path = Path("table.txt");
  std::ofstream(fs::path(path), std::ios::binary) << "old content that is longer";
  TTextFile file(path);
  file.WriteLine(std::string("a\0b", 3));
  file.WriteLine("\xE4\xF6");
  file.Close();
  EXPECT_EQ(Read(path), std::string("a\0b\r\n\xE4\xF6\r\n", 9));
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

TEST_F(TextFileAnyTest, NewNameNeverReplaces) {
  const std::string stem = Path("fdb \xC3\xA4");  // a non-ASCII name: wide on Windows
  std::ofstream(fs::path(std::u8string(stem.begin(), stem.end())).concat(".txt"), std::ios::binary) << "first";
  TTextFile second(TNewName{stem, ".txt"});
  second.WriteLine("second");
  second.Close();
  EXPECT_EQ(second.FileName(), stem + "_2.txt");
  EXPECT_EQ(Read(stem + ".txt"), "first");
  EXPECT_EQ(Read(stem + "_2.txt"), "second\r\n");
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(TextFileAnyTest, MissingFolderIsAnInvalidFilename) {
  try {
    TTextFile file(Path("no-such-folder/x.txt"));
    FAIL() << "opened";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode, kIoInvalidFilename);
    EXPECT_STREQ(error.what(), "Invalid filename");
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST(IoErrorWindowsTest, WindowsNumbersMapOntoTheCodes) {
  const struct {
    unsigned long Win;
    int Code;
  } cases[] = {
      {2, kIoFileNotFound},    {3, kIoInvalidFilename}, {123, kIoInvalidFilename}, {206, kIoInvalidFilename},
      {267, kIoInvalidFilename}, {5, kIoAccessDenied},  {32, kIoAccessDenied},     {19, kIoAccessDenied},
      {4, kIoTooManyOpenFiles}, {112, kIoDiskFull},     {39, kIoDiskFull},         {29, kIoWriteFault},
      {0, kIoWriteFault},      {100, kIoWriteFault},    {101, kIoWriteFault},      {103, kIoWriteFault},
      {106, kIoWriteFault},    {1117, 1117},
  };
  for (const auto& c : cases) EXPECT_EQ(IoErrorCodeFromWinError(c.Win), c.Code) << c.Win;
}

}  // namespace
}  // namespace zanrip
