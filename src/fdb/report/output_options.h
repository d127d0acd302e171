// The options by which walk, find and diff say how their output is written:
// --format, -o and --mac-format, each with one text and one check for every
// command, bound to the command's own fields. Their values are the names
// OutputFormatFromName and MacFormatFromName read; any other is refused by
// the parse ("--format: xml not in {table,csv,json}").
#pragma once

#include <string>

#include "fdb/report/output.h"

namespace CLI {
class App;
}

namespace zanrip::fdb {

void AddFormatOption(CLI::App& command, std::string& format);
void AddOutputFileOption(CLI::App& command, std::string& path);
void AddMacFormatOption(CLI::App& command, std::string& macFormat);

// The values of those options as the writers take them: table and colon
// for a name the parse let through unchecked (a default left empty).
OutputFormat FormatOption(const std::string& format);
MacFormat MacFormatOption(const std::string& macFormat);

}  // namespace zanrip::fdb
