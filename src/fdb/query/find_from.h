// `zanrip-fdb find --from FILE...`: find's answer from saved outputs of
// walk or find (CSV or JSON, read as diff reads them, diff_read.h) instead
// of a walk; no network is touched.
//
// The files are joined in the order given: their switches in that order
// (a switch named in two files is one), their rows after one another. Every
// query form of find works on what the files hold: MAC queries on `mac`,
// addresses and prefixes on `ips`, --name on `names` (the saved reverse
// names, ASCII case and one trailing dot aside), --vendor on `vendor`. As
// live, a MAC is picked whole: every row of it in any file.
//
// Access: of a MAC's rows, those that may be its port (where the files
// carry roles, a `role` column not empty throughout: role `edge` and status
// neither `self` nor `mgmt`; else every row, as in a walk saved with
// --no-neighbours) with the fewest port_macs get `yes`.
//
// The output has find's columns (walk's and `access`), each taken from the
// file's column of the same name (empty where a file lacks it; `mac` in
// --mac-format); JSON's switches are {"host", "outcome"} as the files tell
// them (outcome null from CSV). A switch a JSON file says was not complete
// gives a note "FILE: SWITCH was incomplete (OUTCOME): its rows may be
// missing" and exit code 2.
#pragma once

#include <string>
#include <vector>

#include "fdb/query/diff_read.h"
#include "fdb/query/find.h"
#include "fdb/report/output.h"

namespace zanrip::fdb {

struct FromAnswer {
  std::string Text;                 // the output
  std::vector<std::string> Notes;   // incomplete switches, then unmatched queries (without "zanrip-fdb: ")
  int ExitCode = 0;                 // 2 incomplete, else 3 unmatched, else 0
};

// The columns a file must keep for FindFromFiles, beside diff's own.
std::vector<std::string> FromKeepColumns();

// files: read with FromKeepColumns().
FromAnswer FindFromFiles(const std::vector<DiffFile>& files, const FindFilter& filter, OutputFormat format,
                         MacFormat macFormat);

}  // namespace zanrip::fdb
