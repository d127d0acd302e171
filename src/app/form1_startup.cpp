// FormCreate: the grid headers and, given a host and a community on the
// command line, the batch run.
#include <cstdio>
#include <string>

#include <QLineEdit>

#include "app/form1.h"
#include "results/row_logic.h"
#include "results/text_file.h"

namespace zanrip {

void TForm1::FormCreate(QObject* Sender) {
  for (TStringGrid* grid : {StringGrid1, StringGrid2, StringGrid3}) {
    grid->SetCells(0, 0, "MAC Address");
    grid->SetCells(1, 0, "Interface");
    grid->SetCells(2, 0, "Status");
  }

  const std::string host = Application.ParamStr(1);
  if (host.empty()) return;
  const std::string community = Application.ParamStr(2);
  if (community.empty()) return;

  HostEdit->setText(FromText(host));
  CommunityEdit->setText(FromText(community));
  const TLocalTime start = Application.Now();
  SNMPGetTableButtonClick(Sender);

  // Edit2 is the list file name a later Save List writes to, so the name
  // goes through it.
  Edit2->setText(FromText(BatchListingFileName(ToText(HostEdit->text()), start)));
  const std::string listingName = ToText(Edit2->text());
  // The listing belongs in the working directory: a host text with a path
  // separator (x/../../f) would otherwise steer it into another folder.
  if (listingName.find('/') != std::string::npos || listingName.find('\0') != std::string::npos) {
    throw EInOutError(kIoInvalidFilename);
  }
  WriteBatchListing(*StringGrid1, Memo1->LineCount(), listingName);

  // A walk that ended without an answer still leaves its files, but a
  // scheduler must be able to tell a dead switch from an empty table.
  Application.ExitCode = lastGetTableResult_ == "Failure" ? 2 : 0;
  // Without a display nobody sees the window's status bar: one line says
  // why, so a wrong community can be told from a name that does not resolve.
  if (lastGetTableResult_ == "Failure" && Application.Headless) {
    const std::string line =
        "zanrip: " + SNMPTableClient1.Host() + ": " + WalkCauseText(SNMPTableClient1.WalkCause()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  Application.Terminate();
}

}  // namespace zanrip
