// Text files through the calls of whichever system the test is built for:
// replacing, claiming a free name, a folder that does not exist, and
// Windows' error numbers onto the codes.
#include "results/text_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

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

TEST_F(TextFileAnyTest, ReadOnlyFileIsAccessDeniedAndKept) {
  const std::string path = Path("locked.txt");
  std::ofstream(fs::path(path), std::ios::binary) << "kept";
  fs::permissions(fs::path(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root ignores access rights, and so does Wine run as root (the read-only
  // attribute is the Unix mode there): then nothing can be refused.
  if (std::ofstream(fs::path(path), std::ios::app).is_open()) {
    fs::permissions(fs::path(path), fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "a read-only file is still writable here (running as root, or Wine as root)";
  }
  try {
    TTextFile file(path);
    FAIL() << "opened";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode, kIoAccessDenied);
    EXPECT_STREQ(error.what(), "File access denied");
  }
  fs::permissions(fs::path(path), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Read(path), "kept");
  EXPECT_EQ(Entries(), 1u);
}

// A device has no file to replace: it is written in place, and no temporary
// file is made beside it (for NUL, in the working folder).
TEST_F(TextFileAnyTest, ADeviceIsWrittenInPlace) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  try {
    TTextFile file(device);
    file.WriteLine("gone");
    file.Close();
    EXPECT_EQ(file.FileName(), device);
  } catch (const EInOutError& error) {
    ADD_FAILURE() << error.what();
  }
  fs::current_path(before);
  EXPECT_EQ(Entries(), 0u);
}

// Replacing through a link replaces the file it points to; the link stays.
// Wine's CreateSymbolicLinkW makes nothing, so there the link is a Unix one
// that the test's set-up made in ZANRIP_LINK_FOLDER (link.txt -> real.txt).
TEST_F(TextFileAnyTest, ALinkIsFollowedAndKept) {
  std::string real = Path("real.txt");
  std::string link = Path("link.txt");
  fs::path folder = folder_;
  if (const char* made = std::getenv("ZANRIP_LINK_FOLDER")) {
    folder = fs::path(made);
    real = (folder / "real.txt").string();
    link = (folder / "link.txt").string();
  } else {
    std::ofstream(fs::path(real), std::ios::binary) << "old";
#ifdef _WIN32
    // MinGW's std::filesystem has no symlinks.
    CreateSymbolicLinkW(fs::path(link).c_str(), L"real.txt", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    fs::create_symlink("real.txt", fs::path(link));
#endif
  }
  if (!fs::exists(fs::path(link))) GTEST_SKIP() << "no symbolic link can be made here";
  ASSERT_EQ(Read(real), "old");
  TTextFile file(link);
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(Read(real), "new\r\n");
  // Still a link: Windows programs under Wine see a Unix link as the file it
  // points to, so the folder's listing tells instead.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(fs::path(link)));
#endif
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
