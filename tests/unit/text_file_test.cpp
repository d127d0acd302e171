// Text files as the tool writes them, and the error texts of file failures.
#include "app/text_file.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip {
namespace {

using namespace std::string_literals;
using testing::ReadFileBytes;
using testing::TTempDir;

TEST(TextFileTest, LinesEndInCrLfWithBytesUnchanged) {
  TTempDir dir;
  const std::string path = dir.File("out.txt");
  TTextFile file(path);
  file.WriteLine("MAC Address; Interface; Status; ");
  file.WriteLine("\0\xff\x80;"s);
  file.WriteLine("");
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "MAC Address; Interface; Status; \r\n\0\xff\x80;\r\n\r\n"s);
}

TEST(TextFileTest, ReplacesAnExistingFile) {
  TTempDir dir;
  const std::string path = dir.File("out.txt");
  std::ofstream(path, std::ios::binary) << "an older and much longer content\r\n";
  TTextFile file(path);
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "new\r\n");
}

TEST(TextFileTest, FileWithoutLinesIsEmpty) {
  TTempDir dir;
  const std::string path = dir.File("empty.txt");
  {
    TTextFile file(path);
    file.Close();
  }
  EXPECT_TRUE(testing::FileExists(path));
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST(TextFileTest, DestructorClosesAnOpenFile) {
  TTempDir dir;
  const std::string path = dir.File("out.txt");
  {
    TTextFile file(path);
    file.WriteLine("kept");
  }
  EXPECT_EQ(ReadFileBytes(path), "kept\r\n");
}

TEST(TextFileTest, NamesThatCannotBeCreated) {
  TTempDir dir;
  const std::string regular = dir.File("plain");
  std::ofstream(regular) << "x";
  struct TCase {
    const char* Name;
    std::string Path;
  };
  // Tests run as root, so a permission bit would not stop the write; these
  // names the system refuses to anyone.
  const std::vector<TCase> cases = {
      {"folder below a regular file", regular + "/sub/out.txt"},
      {"missing folder", dir.File("missing/out.txt")},
      {"a folder's own name", dir.Path()},
      {"NUL byte in the name", dir.File("a\0b"s)},
      {"empty name", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TTextFile file(c.Path);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, 3);
      EXPECT_STREQ(e.what(), "Invalid filename");
    }
  }
}

TEST(TextFileTest, FullDiskFailsWhenTheLinesReachIt) {
  TTextFile file("/dev/full");
  try {
    file.WriteLine("line");
    file.Close();
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 101);
    EXPECT_STREQ(e.what(), "Disk full");
  }
}

TEST(TextFileTest, ErrorTexts) {
  const std::vector<std::pair<int, std::string>> cases = {
      {2, "File not found"},       {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"},   {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {0, "I/O error 0"},          {1, "I/O error 1"},
      {32, "I/O error 32"},        {103, "I/O error 103"},         {-7, "I/O error -7"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(IoErrorText(code), text);
    EXPECT_EQ(EInOutError(code).what(), text);
  }
}

TEST(TextFileTest, ErrnoMapsOntoTheWindowsCodes) {
  const std::vector<std::pair<int, int>> cases = {
      {ENOENT, 3},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EISDIR, 3}, {EINVAL, 3}, {ELOOP, 3},
      {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {ETXTBSY, 5}, {EMFILE, 4}, {ENFILE, 4},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},   {EXDEV, EXDEV}, {EBUSY, EBUSY},
      // Numbers that would otherwise read as another code's text.
      {EIO, 29},    {EINTR, 29},  {ESRCH, 29},       {ENETUNREACH, 29}, {EISCONN, 29},
  };
  for (const auto& [err, code] : cases) {
    SCOPED_TRACE(err);
    EXPECT_EQ(IoErrorCodeFromErrno(err), code);
  }
}

}  // namespace
}  // namespace zanrip
