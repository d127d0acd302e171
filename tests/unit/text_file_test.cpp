// Text files as the tool writes them, and the error texts of file failures.
#include "results/text_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ReadFileBytes;
using testing::TTempDir;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

void WriteLines(TTextFile& file, int lines, const std::string& text) {
  for (int i = 0; i < lines; ++i) file.WriteLine(text);
}

// Root may write anything; to see a permission refused, root works as nobody
// for a while (the folders involved are made reachable for nobody). Others
// are refused by the mode bits already.
class TAsNobody {
 public:
  TAsNobody() {
    if (::geteuid() == 0) active_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~TAsNobody() {
    if (active_) {
      (void)!::seteuid(0);
      (void)!::setegid(0);
    }
  }
  TAsNobody(const TAsNobody&) = delete;
  TAsNobody& operator=(const TAsNobody&) = delete;

 private:
  bool active_ = false;
};

// A 64 KiB tmpfs on a folder of its own, in a mount namespace of this process,
// so the mount goes with the process whatever happens.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& path) : path_(path) {
    fs::create_directory(path);
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    mounted_ = privateMounts && ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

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

// An exception between the lines unwinds past Close: the lines written so
// far must not take the name, nor leave a temporary file.
TEST(TextFileTest, DroppedWithoutCloseLeavesNothing) {
  TTempDir dir;
  WriteFile(dir.File("old.txt"), "old\r\n");
  {
    TTextFile replacing(dir.File("old.txt"));
    replacing.WriteLine("half");
    TTextFile fresh(dir.File("new.txt"));
    fresh.WriteLine("half");
    TTextFile unique(TNewName{dir.File("unique"), ".txt"});
    unique.WriteLine("half");
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"old.txt"});
  EXPECT_EQ(ReadFileBytes(dir.File("old.txt")), "old\r\n");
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
  const auto expectInvalid = [](auto open) {
    try {
      open();
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, 3);
      EXPECT_STREQ(e.what(), "Invalid filename");
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    expectInvalid([&] { TTextFile file(c.Path); });
    // As a stem, a folder's own name is just a name beside it.
    if (c.Path != dir.Path() && !c.Path.empty()) expectInvalid([&] { TTextFile file(TNewName{c.Path, ".txt"}); });
  }
  // A symlink loop opens nowhere.
  fs::create_symlink("loop", dir.File("loop"));
  expectInvalid([&] { TTextFile file(dir.File("loop")); });
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"loop", "plain"})) << "no temporary file is left";
}

// The export file and the batch listing replace nothing, not even through a
// symlink planted under their name; the next free name with _2, _3, ...
// before the extension is taken instead.
TEST(TextFileTest, NewNameTakesTheFirstFreeName) {
  TTempDir dir;
  fs::create_directory(dir.File("victims"));
  struct TCase {
    const char* Name;
    std::string Extension;
    std::vector<std::string> Taken;  // entries made before, in the order of the names tried
    std::string Want;
  };
  const std::vector<TCase> cases = {
      {"free name", ".txt", {}, "r.txt"},
      {"regular file", ".txt", {"r.txt"}, "r_2.txt"},
      {"symlink to a file", ".txt", {"link:r.txt"}, "r_2.txt"},
      {"dangling symlink", ".txt", {"dangling:r.txt"}, "r_2.txt"},
      {"folder", ".txt", {"dir:r.txt"}, "r_2.txt"},
      {"first two taken", ".txt", {"r.txt", "link:r_2.txt"}, "r_3.txt"},
      {"no extension", "", {"r", "r_2"}, "r_3"},
      {"a gap is used", "", {"r", "r_3"}, "r_2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir.File(std::string("case ") + c.Name);
    fs::create_directory(folder);
    const std::string victim = dir.File("victims/") + c.Name;
    WriteFile(victim, "victim");
    std::vector<std::string> before;
    for (const std::string& entry : c.Taken) {
      const std::size_t colon = entry.find(':');
      const std::string kind = colon == std::string::npos ? "" : entry.substr(0, colon);
      const std::string name = entry.substr(colon == std::string::npos ? 0 : colon + 1);
      const std::string path = folder + "/" + name;
      if (kind == "link") fs::create_symlink(victim, path);
      else if (kind == "dangling") fs::create_symlink(folder + "/nowhere", path);
      else if (kind == "dir") fs::create_directory(path);
      else WriteFile(path, "earlier");
      before.push_back(name);
    }
    TTextFile file(TNewName{folder + "/r", c.Extension});
    file.WriteLine("new");
    file.Close();
    EXPECT_EQ(file.FileName(), folder + "/" + c.Want);
    EXPECT_EQ(ReadFileBytes(folder + "/" + c.Want), "new\r\n");
    before.push_back(c.Want);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(Entries(folder), before) << "no temporary file, nothing removed";
    EXPECT_EQ(ReadFileBytes(victim), "victim");
    EXPECT_FALSE(fs::exists(folder + "/nowhere"));
    for (const std::string& name : c.Taken) {
      if (name.find(':') == std::string::npos) {
        EXPECT_EQ(ReadFileBytes(folder + "/" + name), "earlier");
      }
    }
  }
}

// Writers racing for one name each end with a file of their own, whole.
TEST(TextFileTest, WritersAtOnceEachTakeAName) {
  TTempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  std::vector<std::string> taken(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      TTextFile file(TNewName{dir.File("zanripresult_20060102_090507"), ".txt"});
      WriteLines(file, 2000, "writer " + std::to_string(w));
      file.Close();
      taken[static_cast<std::size_t>(w)] = file.FileName();
    });
  }
  for (std::thread& t : writers) t.join();
  std::vector<std::string> names = Entries(dir.Path());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(names[0], "zanripresult_20060102_090507.txt");
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    std::string want;
    for (int i = 0; i < 2000; ++i) want += "writer " + std::to_string(w) + "\r\n";
    EXPECT_EQ(ReadFileBytes(taken[static_cast<std::size_t>(w)]), want);
  }
}

// Save List replaces the file the user chose; a symlink chosen is followed,
// so the file it points to gets the list and the link stays a link.
TEST(TextFileTest, ReplacingFollowsSymlinks) {
  TTempDir dir;
  fs::create_directory(dir.File("real"));
  struct TCase {
    const char* Name;
    std::string Link;    // made as a symlink to Target (relative to the link's folder or absolute)
    std::string Target;
    std::string Replaced;
  };
  const std::vector<TCase> cases = {
      {"relative", dir.File("rel.lst"), "real/a.lst", dir.File("real/a.lst")},
      {"absolute", dir.File("abs.lst"), dir.File("real/b.lst"), dir.File("real/b.lst")},
      {"chain", dir.File("chain.lst"), "rel.lst", dir.File("real/a.lst")},
      {"dangling", dir.File("dangling.lst"), "real/new.lst", dir.File("real/new.lst")},
  };
  WriteFile(dir.File("real/a.lst"), "old a");
  WriteFile(dir.File("real/b.lst"), "old b");
  for (const TCase& c : cases) fs::create_symlink(c.Target, c.Link);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTextFile file(c.Link);
    file.WriteLine(c.Name);
    file.Close();
    EXPECT_EQ(file.FileName(), c.Replaced);
    EXPECT_TRUE(fs::is_symlink(c.Link));
    EXPECT_EQ(ReadFileBytes(c.Replaced), c.Name + "\r\n"s);
  }
  EXPECT_EQ(Entries(dir.File("real")), (std::vector<std::string>{"a.lst", "b.lst", "new.lst"}));
}

TEST(TextFileTest, ReplacedFileKeepsItsModeANewOneGetsFopensMode) {
  TTempDir dir;
  const std::string kept = dir.File("kept.lst");
  WriteFile(kept, "old");
  fs::permissions(kept, fs::perms(0604));
  const mode_t oldMask = ::umask(027);
  for (const std::string& path : {kept, dir.File("new.lst")}) {
    TTextFile file(path);
    file.WriteLine("x");
    file.Close();
  }
  TTextFile fresh(TNewName{dir.File("fresh"), ".txt"});
  fresh.Close();
  ::umask(oldMask);
  EXPECT_EQ(ModeOf(kept), 0604u);
  EXPECT_EQ(ModeOf(dir.File("new.lst")), 0640u) << "0666 less the umask 027";
  EXPECT_EQ(ModeOf(dir.File("fresh.txt")), 0640u);
  EXPECT_EQ(ReadFileBytes(kept), "x\r\n");
}

// A file we may not write stays as it is and fails as fopen would; a file
// we may write in a folder we may not write in is written in place.
TEST(TextFileTest, PermissionsAsFopenSeesThem) {
  TTempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  fs::create_directory(dir.File("open"));
  fs::permissions(dir.File("open"), fs::perms(0777));
  fs::create_directory(dir.File("closed"));
  const std::string readOnly = dir.File("open/read-only.lst");
  const std::string writable = dir.File("closed/writable.lst");
  WriteFile(readOnly, "old");
  fs::permissions(readOnly, fs::perms(0444));
  WriteFile(writable, "old and long");
  fs::permissions(writable, fs::perms(0666));
  fs::permissions(dir.File("closed"), fs::perms(0555));
  // Another user's file in a sticky folder such as /tmp: we may write it but
  // not rename over it, nor give a new one back to its owner.
  fs::create_directory(dir.File("sticky"));
  fs::permissions(dir.File("sticky"), fs::perms(01777));
  const std::string othersFile = dir.File("sticky/others.lst");
  WriteFile(othersFile, "theirs");
  fs::permissions(othersFile, fs::perms(0666));
  struct stat owner {};
  ::stat(othersFile.c_str(), &owner);
  struct TResult {
    int Code = 0;
  };
  const auto write = [](auto open) {
    TResult result;
    try {
      TAsNobody nobody;
      TTextFile file = open();
      file.WriteLine("new");
      file.Close();
    } catch (const EInOutError& e) {
      result.Code = e.ErrorCode;
    }
    return result;
  };
  EXPECT_EQ(write([&] { return TTextFile(readOnly); }).Code, 5);
  EXPECT_EQ(ReadFileBytes(readOnly), "old");
  EXPECT_EQ(write([&] { return TTextFile(dir.File("closed/new.lst")); }).Code, 5);
  EXPECT_EQ(write([&] { return TTextFile(TNewName{dir.File("closed/export"), ".txt"}); }).Code, 5);
  EXPECT_EQ(write([&] { return TTextFile(writable); }).Code, 0);
  EXPECT_EQ(ReadFileBytes(writable), "new\r\n");
  EXPECT_EQ(write([&] { return TTextFile(othersFile); }).Code, 0);
  EXPECT_EQ(ReadFileBytes(othersFile), "new\r\n");
  struct stat after {};
  ::stat(othersFile.c_str(), &after);
  EXPECT_EQ(after.st_uid, owner.st_uid);
  EXPECT_EQ(ModeOf(othersFile), 0666u);
  EXPECT_EQ(Entries(dir.File("open")), std::vector<std::string>{"read-only.lst"});
  EXPECT_EQ(Entries(dir.File("closed")), std::vector<std::string>{"writable.lst"});
  EXPECT_EQ(Entries(dir.File("sticky")), std::vector<std::string>{"others.lst"});
}

// A disk that fills while the lines are written: 101 "Disk full", no
// temporary file left, and the file of that name as it was.
TEST(TextFileTest, FullDiskLeavesTheOldFileAndNoTemporaryFile) {
  TTempDir dir;
  const std::string disk = dir.File("disk");
  TSmallDisk small(disk);
  if (!small.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string old = std::string(1000, 'o');
  WriteFile(disk + "/list.lst", old);
  WriteFile(disk + "/zanripresult_x", old);
  const std::string line(100, 'n');  // 1,000 lines: 100 kB on a 64 kB disk
  struct TCase {
    const char* Name;
    std::function<TTextFile()> Open;
  };
  const std::vector<TCase> cases = {
      {"replacing", [&] { return TTextFile(disk + "/list.lst"); }},
      {"new file", [&] { return TTextFile(disk + "/other.lst"); }},
      {"new name", [&] { return TTextFile(TNewName{disk + "/zanripresult_x", ""}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TTextFile file = c.Open();
      WriteLines(file, 1000, line);
      file.Close();
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, 101);
      EXPECT_STREQ(e.what(), "Disk full");
    }
    EXPECT_EQ(Entries(disk), (std::vector<std::string>{"list.lst", "zanripresult_x"}));
    EXPECT_EQ(ReadFileBytes(disk + "/list.lst"), old);
  }
  // With room again, the same writes go through.
  fs::remove(disk + "/zanripresult_x");
  TTextFile file(TNewName{disk + "/zanripresult_x", ""});
  WriteLines(file, 100, line);
  file.Close();
  EXPECT_EQ(ReadFileBytes(disk + "/zanripresult_x").size(), 10200u);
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
