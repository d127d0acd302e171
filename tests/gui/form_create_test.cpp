// FormCreate in process: the grid headers, which command lines make a batch
// run, and the batch run's own steps (argument copy, listing name through
// Edit2, exit code, end of the program). The real executable's batch runs
// against an agent are in the end-to-end tests.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/form1.h"
#include "support/temp_dir.h"

namespace zanrip {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;

// The text of one of the window's line edits, found by its object name.
QString EditText(const TForm1& form, const char* name) {
  const auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
  return edit != nullptr ? edit->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Runs in a fresh working directory with the export folder beside it, and
// records the errors that would show as message boxes.
class FormCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.File("work"));
    std::filesystem::create_directory(dir_.File("exe"));
    std::filesystem::current_path(dir_.File("work"));
  }
  void TearDown() override { std::filesystem::current_path(oldDir_); }

  TApplication MakeApp(QStringList arguments) {
    TUiSeams seams;
    seams.ShowMessage = [](QWidget*, const QString&) {};
    seams.ShowError = [this](QWidget*, const QString&, const QString& text) { errors_.push_back(text); };
    seams.ExecuteSaveDialog = [](QWidget*, QString&) { return false; };
    seams.OpenAddress = [](const std::string&) { return 0; };
    arguments.prepend(QStringLiteral("zanrip"));
    TApplication app(QStringLiteral("zanrip"), arguments, seams, false);
    app.ExportFolder = dir_.File("exe") + "/";
    app.Now = [] { return TLocalTime{2005, 3, 14, 9, 5, 59}; };
    return app;
  }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File(folder))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TTempDir dir_;
  std::filesystem::path oldDir_;
  std::vector<QString> errors_;
};

TEST_F(FormCreateTest, WithoutTwoNonEmptyArgumentsTheWindowStartsInteractively) {
  struct Row {
    const char* name;
    QStringList arguments;
  };
  const std::vector<Row> rows = {
      {"no argument", {}},
      {"one argument", {"10.1.2.3"}},
      {"empty first argument", {"", "mardex"}},
      {"empty second argument", {"10.1.2.3", ""}},
      {"empty first of three", {"", "public", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TApplication app = MakeApp(row.arguments);
    TForm1 form(app);
    for (const char* name : {"StringGrid1", "StringGrid2", "StringGrid3"}) {
      SCOPED_TRACE(name);
      const auto* grid = form.findChild<TStringGrid*>(QString::fromLatin1(name));
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(grid->Cells(0, 0), "MAC Address");
      EXPECT_EQ(grid->Cells(1, 0), "Interface");
      EXPECT_EQ(grid->Cells(2, 0), "Status");
      EXPECT_EQ(grid->Cells(0, 1), "");
    }
    EXPECT_EQ(EditText(form, "HostEdit"), "");
    EXPECT_EQ(EditText(form, "CommunityEdit"), "mardex");
    EXPECT_EQ(EditText(form, "Edit2"), "");
    EXPECT_EQ(form.LastGetTableResult(), "");
    EXPECT_FALSE(app.Terminated);
    EXPECT_EQ(app.ExitCode, 0);
    EXPECT_TRUE(Entries("work").empty());
    EXPECT_TRUE(Entries("exe").empty());
  }
  EXPECT_TRUE(errors_.empty());
}

// No agent on 127.0.0.1 (nothing answers on the loopback's port 161 for this
// community): the walk fails after its two attempts, the files are written
// all the same, and the exit code tells the failure.
TEST_F(FormCreateTest, ThreeArgumentsRunTheBatchWithTheFirstTwo) {
  TApplication app = MakeApp({"127.0.0.1", "zanrip-test-nobody", "ignored"});
  TForm1 form(app);
  EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].toStdString());
  EXPECT_EQ(EditText(form, "HostEdit"), "127.0.0.1");
  EXPECT_EQ(EditText(form, "CommunityEdit"), "zanrip-test-nobody");
  EXPECT_EQ(form.LastGetTableResult(), "Failure");
  // The start time names the listing, and Save List would write there next.
  EXPECT_EQ(EditText(form, "Edit2"), "zanripresult_127.0.0.1_20050314_0905");
  EXPECT_EQ(ReadFileBytes(dir_.File("work/zanripresult_127.0.0.1_20050314_0905")), "MAC Address; Interface; Status; \r\n");
  EXPECT_EQ(Entries("exe"), std::vector<std::string>{"zanripresult_20050314_090559.txt"});
  // The failed walk's one row has no cell filled: no line in the export either.
  EXPECT_EQ(ReadFileBytes(dir_.File("exe/zanripresult_20050314_090559.txt")), "");
  EXPECT_TRUE(app.Terminated);
  EXPECT_EQ(app.ExitCode, 2);
}

// Files of an earlier run under the same names stay: the run takes the
// names with _2, while Edit2 (Save List's name) keeps the name as built.
TEST_F(FormCreateTest, BatchRunKeepsTheFilesOfAnEarlierRun) {
  const std::string listing = dir_.File("work/zanripresult_127.0.0.1_20050314_0905");
  const std::string exported = dir_.File("exe/zanripresult_20050314_090559.txt");
  for (const std::string& path : {listing, exported}) std::ofstream(path, std::ios::binary) << "earlier";
  TApplication app = MakeApp({"127.0.0.1", "zanrip-test-nobody"});
  TForm1 form(app);
  EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0].toStdString());
  EXPECT_EQ(EditText(form, "Edit2"), "zanripresult_127.0.0.1_20050314_0905");
  EXPECT_EQ(ReadFileBytes(listing), "earlier");
  EXPECT_EQ(ReadFileBytes(exported), "earlier");
  EXPECT_EQ(ReadFileBytes(listing + "_2"), "MAC Address; Interface; Status; \r\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("exe/zanripresult_20050314_090559_2.txt")), "");
  EXPECT_EQ(app.ExitCode, 2);
}

}  // namespace
}  // namespace zanrip
