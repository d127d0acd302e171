/*
 * Registers the output options on a CLI11 command, whose parse fills the caller's strings, and
 * afterwards turns those strings into the enums the writers take.
 */
#include "fdb/report/output_options.h"

#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace zanrip::fdb {

namespace {

// The help texts name the values; CLI11's own note would repeat them.
CLI::IsMember OneOf(std::vector<std::string> names) {
  // Without a filter such as CLI::ignore_case the match is exact: csv passes, CSV is refused.
  CLI::IsMember check(std::move(names));
  check.description("");
  return check;
}

}  // namespace

void AddFormatOption(CLI::App& command, std::string& format) {
  // CLI11 keeps a reference to format, so the string must outlive the parse.
  command.add_option("--format", format, "table, csv or json (default table)")
      ->check(OneOf({"table", "csv", "json"}))
      ->type_name("FORMAT");
}

void AddOutputFileOption(CLI::App& command, std::string& path) {
  command.add_option("-o", path, "Write the output to FILE instead of standard output")->type_name("FILE");
}

void AddMacFormatOption(CLI::App& command, std::string& macFormat) {
  command.add_option("--mac-format", macFormat, "colon, hyphen, dot or bare (default colon)")
      ->check(OneOf({"colon", "hyphen", "dot", "bare"}))
      ->type_name("STYLE");
}

OutputFormat FormatOption(const std::string& format) {
  return OutputFormatFromName(format).value_or(OutputFormat::Table);
}

MacFormat MacFormatOption(const std::string& macFormat) {
  // A name added to the check above but not to MacFormatFromName would pass the parse and silently
  // become colon.
  return MacFormatFromName(macFormat).value_or(MacFormat::Colon);
}

}  // namespace zanrip::fdb
