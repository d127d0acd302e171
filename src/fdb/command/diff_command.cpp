/*
 * Compares two saved files and writes what changed; RunDiff is the whole path from reading to exit
 * code, and AddDiffCommand ties it to the command line. The output target is opened before
 * anything is read and committed only when the full text exists, so a failure in between returns
 * without a Commit.
 */
#include "fdb/command/diff_command.h"

#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "fdb/query/diff.h"
#include "fdb/report/exit_codes.h"
#include "fdb/report/output_options.h"

namespace zanrip::fdb {

int RunDiff(const DiffOptions& options, std::ostream& err) {
  OutputTarget target;
  std::string error;
  if (!target.Open(options.OutputPath, error)) {
    err << "zanrip-fdb: " << error << "\n";
    return kExitUsage;
  }
  DiffFile oldFile, newFile;
  std::string oldError, newError;
  // Each side has its own file and error string, so the two reads share no result. oldFile and
  // oldError may be looked at only after the join.
  std::thread readOld([&] { oldFile = ReadDiffFile(options.OldPath, oldError); });
  newFile = ReadDiffFile(options.NewPath, newError);
  readOld.join();
  if (!oldError.empty() || !newError.empty()) {
    // When both files fail, only the old file's message is shown.
    err << "zanrip-fdb: " << (oldError.empty() ? newError : oldError) << "\n";
    return kExitUsage;
  }
  DiffResult result;
  if (!CompareFiles(oldFile, newFile, result, error)) {
    err << "zanrip-fdb: " << error << "\n";
    return kExitUsage;
  }
  for (const std::string& note : result.Notes) err << note << "\n";
  const std::string text = SheetText(DiffSheet(oldFile, newFile, result, options.Mac), options.Format, "changes");
  if (!target.Commit(text, error)) {
    err << "zanrip-fdb: " << error << "\n";
    return kExitUsage;
  }
  // A half-read switch outranks changes: the changes shown may not be all.
  if (result.Incomplete) return kExitIncomplete;
  return result.Changes.empty() ? kExitComplete : kExitChanged;
}

CLI::App* AddDiffCommand(CLI::App& app, int& exitCode) {
  CLI::App* command = app.add_subcommand("diff", "What changed between two files of walk or find (CSV or JSON)");
  auto options = std::make_shared<DiffOptions>();
  auto format = std::make_shared<std::string>("table");
  auto mac = std::make_shared<std::string>("colon");
  command->add_option("OLD", options->OldPath, "The earlier file (CSV or JSON of walk or find)")->required()->type_name("");
  command->add_option("NEW", options->NewPath, "The later file")->required()->type_name("");
  AddFormatOption(*command, *format);
  AddMacFormatOption(*command, *mac);
  AddOutputFileOption(*command, options->OutputPath);
  // The names of both formats are known only after parsing, so they become enum values here, just
  // before the run.
  command->callback([options, format, mac, &exitCode] {
    options->Format = FormatOption(*format);
    options->Mac = MacFormatOption(*mac);
    exitCode = RunDiff(*options, std::cerr);
  });
  return command;
}

}  // namespace zanrip::fdb
