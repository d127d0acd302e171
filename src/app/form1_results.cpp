// The result pipeline after a walk: clean, to-table, export with the search,
// and Save List.
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>

#include <optional>
#include <string>

#include "app/form1.h"
#include "results/row_logic.h"
#include "results/text_file.h"

namespace zanrip {

namespace {

// Containment by the user's locale's upper case; an empty search text is
// found nowhere.
class TMacSearch {
 public:
  explicit TMacSearch(const std::string& searchText) : upperSearch_(locale_.toUpper(FromText(searchText))) {}
  bool FoundIn(const std::string& cell) const {
    if (upperSearch_.isEmpty() || cell.empty()) return false;
    return locale_.toUpper(FromText(cell)).contains(upperSearch_);
  }

 private:
  QLocale locale_;
  QString upperSearch_;
};

}  // namespace

void TForm1::Button2Click(QObject* Sender) {
  Button3Click(Sender);
  Button4Click(Sender);
  const TLocalTime now = Application.Now();
  // Never over an earlier file: a second export in the same second, or a
  // symlink planted under the name, makes this one take the name with _2.
  TTextFile file(TNewName{Application.ExportFolder + ExportFileStem(now), std::string(kExportFileExtension)});
  const int n = Memo1->LineCount();
  const TMacSearch search(ToText(Edit1->text()));
  const TStringGrid& source = CheckBox1->isChecked() ? *StringGrid3 : *StringGrid1;
  int k = 1;
  for (int r = 1; r <= n; ++r) {
    const std::optional<std::string> line =
        ExportLine(StringGrid1->Cells(0, r), StringGrid1->Cells(1, r), StringGrid1->Cells(2, r));
    if (line) file.WriteLine(*line);
    if (search.FoundIn(source.Cells(0, r))) {
      for (int col = 0; col < kGridColumns; ++col) StringGrid2->SetCells(col, k, source.Cells(col, r));
      ++k;
    }
  }
  file.Close();
}

void TForm1::Button3Click(QObject*) {
  const int n = Memo1->LineCount();
  for (int i = 0; i < n; ++i) Memo1->SetLine(i, CleanRow(Memo1->Lines()[static_cast<std::size_t>(i)]));
}

void TForm1::Button4Click(QObject*) {
  const int n = Memo1->LineCount();
  StringGrid1->SetRowCount(n >= kGridRows ? n + 1 : kGridRows);
  StringGrid2->SetRowCount(StringGrid1->RowCount());
  StringGrid3->SetRowCount(StringGrid1->RowCount());
  const bool learnedOnly = CheckBox1->isChecked();
  const TGridUpdate update1(*StringGrid1);
  const TGridUpdate update3(*StringGrid3);
  for (int i = 0; i < n; ++i) {
    const int r = i + 1;
    TTableRow row = ParseSemicolonRow(Memo1->Lines()[static_cast<std::size_t>(i)]);
    const std::optional<std::string> status = StatusText(row.StatusChar);
    if (learnedOnly && row.StatusChar == '3') {
      StringGrid3->SetCells(0, r, row.Mac);
      StringGrid3->SetCells(1, r, row.Interface);
      StringGrid3->SetCells(2, r, "learned");
    }
    StringGrid1->SetCells(0, r, std::move(row.Mac));
    StringGrid1->SetCells(1, r, std::move(row.Interface));
    if (status) StringGrid1->SetCells(2, r, *status);
  }
}

void TForm1::Button6Click(QObject*) {
  if (SaveDialog1.Execute(this)) Edit2->setText(FromText(SaveDialog1.FileName));
  const std::string fileName = ToText(Edit2->text());
  if (fileName.empty()) return;
  WriteGridListing(*StringGrid2, fileName);
}

}  // namespace zanrip
