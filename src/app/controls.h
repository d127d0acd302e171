// Controls the window needs beyond plain Qt widgets.
//
// TStringGrid: a text grid with a fixed header row. Cells(col, 0) is the
//   header; rows from 1 on hold data. Model/view, so 100,000 rows stay cheap.
//   No editing, no fixed column, cell and range selection, rows 16 px.
// TMemo: a multi-line text box whose lines are kept as byte texts (the row
//   list); the widget shows them as Latin-1 when it becomes visible.
// TStatusBar: one simple text, repainted at once when set, so it shows while
//   the window's thread is blocked in a walk.
// TSaveDialog: remembers FileName and runs the save dialog through the seams.
//   FileName is the path as the file system's bytes (QFile::encodeName of the
//   name chosen); the dialog is offered it through QFile::decodeName.
#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QFont>
#include <QPlainTextEdit>
#include <QTableView>
#include <QWidget>

#include "app/application.h"

namespace zanrip {

class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridModel(int colCount, int rowCount, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  int ColCount() const { return colCount_; }
  int RowCount() const { return static_cast<int>(cells_.size() / static_cast<std::size_t>(colCount_)); }
  void SetRowCount(int rows);
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);
  // Between BeginUpdate and EndUpdate (nested calls count) cell changes send
  // no notice of their own; the last EndUpdate sends one for the whole grid,
  // so a fill of 100,000 rows does not notify the view 300,000 times.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

 private:
  int colCount_;
  std::vector<std::string> cells_;  // row-major, row 0 = header
  int updating_ = 0;
  bool changed_ = false;
};

class TStringGrid : public QTableView {
  Q_OBJECT
 public:
  TStringGrid(QWidget* parent, int colCount, int rowCount);

  int ColCount() const { return model_->ColCount(); }
  int RowCount() const { return model_->RowCount(); }
  void SetRowCount(int rows) { model_->SetRowCount(rows); }
  // Out-of-range reads give empty text; out-of-range writes are ignored.
  const std::string& Cells(int col, int row) const { return model_->Cell(col, row); }
  void SetCells(int col, int row, std::string text) { model_->SetCell(col, row, std::move(text)); }
  TGridModel* Model() const { return model_; }

 private:
  TGridModel* model_;
};

// Holds a grid's change notices for as long as it lives.
class TGridUpdate {
 public:
  explicit TGridUpdate(TStringGrid& grid) : model_(*grid.Model()) { model_.BeginUpdate(); }
  ~TGridUpdate() { model_.EndUpdate(); }
  TGridUpdate(const TGridUpdate&) = delete;
  TGridUpdate& operator=(const TGridUpdate&) = delete;

 private:
  TGridModel& model_;
};

class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent);

  const std::vector<std::string>& Lines() const { return lines_; }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  void SetLines(std::vector<std::string> lines);
  void SetLine(int index, std::string text);
  void ClearLines();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MarkStale() { stale_ = true; }
  std::vector<std::string> lines_;
  bool stale_ = false;
};

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* parent);
  const QString& SimpleText() const { return text_; }
  void SetSimpleText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The windows' font: Liberation Sans (the metrics of Arial) at 11 px, narrowed
// to 93 %: Arial runs a few per cent wider than the 8 pt Windows face the
// control sizes were made for, and so narrowed every caption fits its control.
QFont WindowFont();

class TSaveDialog {
 public:
  explicit TSaveDialog(TApplication& app) : app_(app) {}
  std::string FileName;
  // Shows the dialog offering FileName; on confirmation FileName is the chosen path.
  bool Execute(QWidget* parent);

 private:
  TApplication& app_;
};

}  // namespace zanrip
