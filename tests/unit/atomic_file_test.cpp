// AtomicFile, the writer behind the window's text files and the companion's
// -o: what a path leads to once its links are followed, and the temporary
// file that takes its name only at the end, or never.
#include "common/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

// Directory iteration has no fixed order, so the names are sorted to make them comparable with a
// literal list. Links are listed by their own names, dangling ones included.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFileTest, TargetIsWhatTheLinksLeadTo) {
  using Kind = FileTarget::Kind;
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string path;
    Kind kind;
    std::string resolved;  // in the folder; "" for the path itself
    int error;
  };
  const std::vector<Row> rows = {
      {"missing", {}, "new.txt", Kind::Missing, "new.txt", ENOENT},
      {"file", {}, "real.txt", Kind::File, "real.txt", 0},
      {"folder", {}, "sub", Kind::Folder, "sub", 0},
      {"link to a file", {{"link", "real.txt"}}, "link", Kind::File, "real.txt", 0},
      {"chain to a file", {{"a", "b"}, {"b", "real.txt"}}, "a", Kind::File, "real.txt", 0},
      {"dangling link", {{"link", "sub/made.txt"}}, "link", Kind::Missing, "sub/made.txt", ENOENT},
      {"loop", {{"a", "b"}, {"b", "a"}}, "a", Kind::Unknown, "", ELOOP},
      {"loop in a folder", {{"x", "x"}}, "x/file.txt", Kind::Unknown, "x/file.txt", ELOOP},
      {"below a file", {}, "real.txt/x", Kind::Unknown, "real.txt/x", ENOTDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh folder, because several rows use the same link names, such as "link"
    // and "a".
    TTempDir dir;
    std::ofstream(dir.File("real.txt")) << "old";
    fs::create_directory(dir.File("sub"));
    // A relative link is resolved from the folder that holds it, so "real.txt" leads to the file
    // made above and not to one in the working directory.
    for (const auto& [link, to] : row.links) ASSERT_EQ(::symlink(to.c_str(), dir.File(link).c_str()), 0);
    const FileTarget target = ResolveTarget(dir.File(row.path));
    EXPECT_EQ(target.What, row.kind);
    EXPECT_EQ(target.Error, row.error);
    // The row with an empty name, the loop from a to b and back, checks just the kind and the
    // error.
    if (!row.resolved.empty()) {
      EXPECT_EQ(target.Path, dir.File(row.resolved));
    }
  }
  // Neither case fits the table, whose paths are all placed inside the temporary folder.
  EXPECT_EQ(ResolveTarget("/dev/null").What, FileTarget::Kind::Device);
  EXPECT_EQ(ResolveTarget("").Error, ENOENT);
}

TEST(AtomicFileTest, TemporaryFileTakesTheNameOnlyAtTheEnd) {
  TTempDir dir;
  const std::string path = dir.File("out.txt");
  std::ofstream(path) << "old";
  // With the common umask 022 a new file would get 0644, so finding 0640 at the end shows that the
  // mode was taken over from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  {
    AtomicFile file;
    ASSERT_EQ(file.OpenBeside(ResolveTarget(path)), 0);
    EXPECT_EQ(file.Write("new"), 0);
    EXPECT_EQ(ReadFileBytes(path), "old") << "the target is untouched while it is written";
    // The second entry is the temporary file. It sits in the target's own folder, so a rename can
    // put it in place without crossing file systems.
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
    // The order matters: the content is finished first, and then the complete file takes over the
    // name.
    ASSERT_EQ(file.Finish(true), 0);
    ASSERT_EQ(file.Replace(path), 0);
    EXPECT_TRUE(file.TemporaryPath().empty());
  }
  EXPECT_EQ(ReadFileBytes(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's mode is kept";
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.txt"});

  // Neither round calls Replace, so leaving the inner block must remove the temporary file,
  // whether it is still open or already finished, and leave the target as it was.
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished, not put in place" : "dropped while open");
    {
      AtomicFile file;
      ASSERT_EQ(file.OpenBeside(ResolveTarget(path)), 0);
      EXPECT_EQ(file.Write("lost"), 0);
      if (finished) {
        EXPECT_EQ(file.Finish(false), 0);
      }
    }
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.txt"}) << "no temporary file is left";
  }
}

TEST(AtomicFileTest, FreeNamesAreClaimedInTurn) {
  TTempDir dir;
  std::ofstream(dir.File("list.lst")) << "first";
  // The link dangles, so a check that follows links would take the name for free.
  ASSERT_EQ(::symlink("nowhere", dir.File("list_2.lst").c_str()), 0);  // an entry of any kind is taken
  std::vector<std::string> names;
  // Two writers run one after the other: list.lst and list_2.lst are taken, so the first claims
  // list_3.lst, and the second finds that taken too and gets list_4.lst.
  for (int i = 0; i < 2; ++i) {
    AtomicFile file;
    ASSERT_EQ(file.OpenInFolder(dir.Path() + "/"), 0);
    ASSERT_EQ(file.Write("n" + std::to_string(i)), 0);
    ASSERT_EQ(file.Finish(false), 0);
    std::string name;
    ASSERT_EQ(file.ClaimFreeName(dir.File("list"), ".lst", name), 0);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{dir.File("list_3.lst"), dir.File("list_4.lst")}));
  EXPECT_EQ(ReadFileBytes(dir.File("list.lst")), "first");
  // The content ties the second writer to the second name: "n1" was written in the round where i
  // is 1.
  EXPECT_EQ(ReadFileBytes(dir.File("list_4.lst")), "n1");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"list.lst", "list_2.lst", "list_3.lst", "list_4.lst"}));
}

TEST(AtomicFileTest, FailuresAreTheSystemsErrors) {
  TTempDir dir;
  AtomicFile file;
  // The target is filled in by hand, so that OpenBeside meets a folder that does not exist.
  FileTarget nowhere;
  nowhere.Path = dir.File("none/out.txt");
  nowhere.What = FileTarget::Kind::Missing;
  // The same object goes through every failed open below and must still open /dev/full at the end,
  // so a failure may not leave it half open.
  EXPECT_EQ(file.OpenBeside(nowhere), ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.OpenInPlace(dir.File("none/out.txt"), true), ENOENT);
  EXPECT_EQ(file.OpenInPlace(dir.File("absent"), false), ENOENT) << "without create nothing is made";
  EXPECT_EQ(ProbeWritable(dir.File("absent")), ENOENT);
  // None of the failed calls may leave an entry behind, not even the one that was allowed to
  // create.
  EXPECT_TRUE(Entries(dir.Path()).empty());
  // A full device fails when the bytes reach it.
  ASSERT_EQ(file.OpenInPlace("/dev/full", false), 0);
  EXPECT_EQ(file.Write("x"), 0) << "buffered";
  // Linux answers writes to /dev/full with ENOSPC. As Write has already reported success, a caller
  // that ignores the result of Finish would miss the lost data.
  EXPECT_EQ(file.Finish(false), ENOSPC);
}

}  // namespace
}  // namespace zanrip
