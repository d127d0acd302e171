#include "app/controls.h"

#include <utility>

#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace zanrip {

namespace {

constexpr int kColumnWidths[] = {114, 75, 61};
constexpr int kRowHeight = 16;

QString JoinLines(const std::vector<std::string>& lines) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u'\n';
    text += FromText(lines[i]);
  }
  return text;
}

}  // namespace

// --- TGridModel ---------------------------------------------------------------
// The model's rows are grid rows 1 and up; grid row 0 is served as the
// horizontal header so that it stays in view while the rows scroll.

TGridModel::TGridModel(int colCount, int rowCount, QObject* parent)
    : QAbstractTableModel(parent), colCount_(colCount < 1 ? 1 : colCount) {
  cells_.resize(static_cast<std::size_t>(colCount_) * static_cast<std::size_t>(rowCount < 1 ? 1 : rowCount));
}

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount() - 1; }

int TGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount_; }

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() < 0 || index.column() >= colCount_ || index.row() < 0 ||
      index.row() + 1 >= RowCount())
    return QVariant();
  if (role != Qt::DisplayRole) return QVariant();
  const std::string& text = Cell(index.column(), index.row() + 1);
  if (text.empty()) return QVariant();
  return FromText(text);
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= colCount_) return QVariant();
  if (role == Qt::DisplayRole) return FromText(Cell(section, 0));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return QVariant();
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TGridModel::SetRowCount(int rows) {
  if (rows < 1) rows = 1;
  if (rows == RowCount()) return;
  beginResetModel();
  cells_.resize(static_cast<std::size_t>(colCount_) * static_cast<std::size_t>(rows));
  endResetModel();
}

const std::string& TGridModel::Cell(int col, int row) const {
  static const std::string kEmpty;
  if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return kEmpty;
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(colCount_) + static_cast<std::size_t>(col)];
}

void TGridModel::SetCell(int col, int row, std::string text) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount()) return;
  std::string& cell =
      cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(colCount_) + static_cast<std::size_t>(col)];
  // Filling a cleared grid writes many empty texts; they change nothing a view shows.
  if (cell == text) return;
  cell = std::move(text);
  if (updating_ > 0) {
    changed_ = true;
    return;
  }
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else {
    const QModelIndex at = index(row - 1, col);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
}

void TGridModel::EndUpdate() {
  if (updating_ == 0 || --updating_ > 0 || !changed_) return;
  changed_ = false;
  emit headerDataChanged(Qt::Horizontal, 0, colCount_ - 1);
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, colCount_ - 1), {Qt::DisplayRole});
}

// --- TStringGrid ----------------------------------------------------------------

TStringGrid::TStringGrid(QWidget* parent, int colCount, int rowCount)
    : QTableView(parent), model_(new TGridModel(colCount, rowCount, this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);

  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(kRowHeight);
  rows->setSectionsMovable(false);

  QHeaderView* cols = horizontalHeader();
  cols->setMinimumSectionSize(1);
  cols->setSectionResizeMode(QHeaderView::Fixed);
  cols->setSectionsMovable(false);
  cols->setSectionsClickable(false);
  cols->setHighlightSections(false);
  cols->setStretchLastSection(false);
  cols->setFixedHeight(kRowHeight + 1);
  for (int c = 0; c < colCount && c < static_cast<int>(std::size(kColumnWidths)); ++c)
    cols->resizeSection(c, kColumnWidths[c]);
}

// --- TMemo ----------------------------------------------------------------------
// The row list changes line by line in the clean step; rebuilding the widget's
// document on each change would make that quadratic (and one rebuild of
// 100,000 lines costs a few hundred ms), so the lines live in lines_ and the
// widget catches up once, when it becomes visible. In this window the box
// always lies under a grid.

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TMemo::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  MarkStale();
}

void TMemo::SetLine(int index, std::string text) {
  if (index < 0 || index >= LineCount()) return;
  lines_[static_cast<std::size_t>(index)] = std::move(text);
  MarkStale();
}

void TMemo::ClearLines() {
  lines_.clear();
  MarkStale();
}

void TMemo::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  if (stale_) {
    stale_ = false;
    setPlainText(JoinLines(lines_));
  }
}

// --- TStatusBar -----------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {}

void TStatusBar::SetSimpleText(const QString& text) {
  text_ = text;
  // The window's thread may be about to block in a walk: paint now, not later.
  repaint();
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = rect().adjusted(0, 2, 0, 0);
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(frame.rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

// --- TSaveDialog ----------------------------------------------------------------

bool TSaveDialog::Execute(QWidget* parent) {
  if (!app_.Seams.ExecuteSaveDialog) return false;
  // The dialog speaks the file system's names as Unicode; the window keeps
  // their bytes, so a UTF-8 name reaches the file writer as UTF-8.
  QString name = QFile::decodeName(QByteArray::fromRawData(FileName.data(), static_cast<qsizetype>(FileName.size())));
  if (!app_.Seams.ExecuteSaveDialog(parent, name)) return false;
  FileName = QFile::encodeName(name).toStdString();
  return true;
}

QFont WindowFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setStretch(93);
  return font;
}

}  // namespace zanrip
