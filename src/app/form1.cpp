/*
 * Builds the fixed-size main window in code and answers its simpler events. The constructor hooks
 * up the table client's callbacks, creates controls, menu and tab order, settles size and
 * position, and runs FormCreate last. Controls are placed by pixel coordinates and partly lie on
 * top of each other, so creation order and visibility decide what the user sees. The handlers work
 * on the shared grids, the client's result rows and the application object. Two free functions at
 * the end write a grid to a text file, and a third empties its data rows.
 */
#include "app/form1.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include "results/row_logic.h"
#include "results/text_file.h"

namespace zanrip {

namespace {

// The area all control coordinates refer to. The status bar fills its bottom edge: top 482 plus
// height 19 is 501, at the full width of 288.
constexpr int kClientWidth = 288;
constexpr int kClientHeight = 501;

// Names and positions a new control and returns it with its own type, so creation and assignment
// fit in one expression. The object name is what findChild looks up, and the coordinates are
// relative to the parent.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height) {
  auto* label = Place(new QLabel(QString::fromLatin1(text), parent), name, left, top, width, height);
  // Without this, QLabel guesses the format and could render a text that looks like markup as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height) {
  auto* edit = Place(new QLineEdit(QString::fromLatin1(text), parent), name, left, top, width, height);
  // Qt cuts a line edit's text at 32,767 characters by default; a community
  // or a host text goes to the walk whole.
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                        int height) {
  auto* button = Place(new QPushButton(QString::fromLatin1(text), parent), name, left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

// The raw-row list draws its items 13 px high.
class TFixedHeightDelegate : public QStyledItemDelegate {
 public:
  TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  // Only the height is replaced; the width still follows the item's text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

}  // namespace

// The order of the steps matters: the tab order needs the controls, centring needs the final size,
// and FormCreate runs when all of them are in place.
TForm1::TForm1(TApplication& app, QWidget* parent) : QMainWindow(parent), Application(app), SaveDialog1(app) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("ZANRIP by Velmoor Tranesk"));
  // Fixed-size frame: system menu, minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(WindowFont());

  // Both callbacks drop the client argument and pass a null sender to the handler, so the handlers
  // can't rely on the sender.
  SNMPTableClient1.OnThrottle = [this](TSNMPTableClient*) { SNMPTableClient1Throttle(nullptr); };
  SNMPTableClient1.OnTimeout = [this](TSNMPTableClient*, std::string host, int retry) {
    SNMPTableClient1Timeout(nullptr, host, retry);
  };

  CreateControls();
  CreateMenu();
  SetTabOrder();

  // Ties the window to its layout's size, which is the fixed client area plus the menu bar, so the
  // user can't resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();
  // With no primary screen the window stays where it is. On a 1920 by 1080 area at the origin the
  // centre is x 959, and a width of 288 puts the left edge at 959 - 144 = 815.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  HostEdit->setFocus();

  // An exception from FormCreate goes to HandleException instead of leaving the constructor, so
  // the window still comes into being. In a headless run that also marks the application as
  // terminated.
  Application.Guard([&] { FormCreate(this); });
}

TForm1::~TForm1() = default;

// All controls have a Qt parent, which deletes them; the members are plain pointers to them.
void TForm1::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  // Creation order is the stacking order, back to front.
  Label1 = MakeLabel(client, "Label1", "Host:", 8, 8, 25, 13);
  Label2 = MakeLabel(client, "Label2", "SNMP Community:", 152, 8, 88, 13);
  Label9 = MakeLabel(client, "Label9", "FDB Table Result:", 8, 108, 87, 13);
  Label3 = MakeLabel(client, "Label3", "Search string:", 8, 321, 65, 13);
  HostEdit = MakeEdit(client, "HostEdit", "", 8, 24, 121, 21);
  CommunityEdit = MakeEdit(client, "CommunityEdit", "", 152, 24, 121, 21);
  CommunityEdit->setText(FromText(std::string(kDefaultCommunity)));

  // Lies wholly behind the result grids: y 125 to 214 inside their 122 to 269, and x 8 to 273
  // inside 8 to 281.
  SNMPGetTableGroupBox =
      Place(new QGroupBox(QStringLiteral("SNMP Get Table"), client), "SNMPGetTableGroupBox", 8, 125, 265, 89);
  Label8 = MakeLabel(SNMPGetTableGroupBox, "Label8", "Oid :", 8, 24, 22, 13);
  SNMPGetTableOidEdit = MakeEdit(SNMPGetTableGroupBox, "SNMPGetTableOidEdit", "1.3.6.1.2.1.17.4.3.1", 8, 40, 242, 21);
  InstancedCheckBox =
      Place(new QCheckBox(QStringLiteral("Instanced"), SNMPGetTableGroupBox), "InstancedCheckBox", 8, 64, 97, 17);

  SNMPGetTableButton = MakeButton(client, "SNMPGetTableButton", "&Retrieve Table", 8, 53, 97, 25);
  ConnectHandler(SNMPGetTableButton, &QPushButton::clicked, &TForm1::SNMPGetTableButtonClick);
  StatusBar1 = Place(new TStatusBar(client), "StatusBar1", 0, 482, 288, 19);
  Button1 = MakeButton(client, "Button1", "&Quit", 208, 452, 75, 25);
  ConnectHandler(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  Edit1 = MakeEdit(client, "Edit1", "", 80, 319, 121, 21);

  ListBox1 = Place(new QListWidget(client), "ListBox1", 8, 122, 273, 112);
  // Lets the view measure one item and use its size for the rest, which holds because the delegate
  // gives them the same height.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setItemDelegate(new TFixedHeightDelegate(13, ListBox1));
  ListBox1->hide();
  ConnectHandler(ListBox1, &QListWidget::doubleClicked, &TForm1::ListBox1DblClick);

  // Not hidden, but covered by whichever result grid is showing. The rows must be read through
  // Lines, as the widget's own text catches up only in showEvent.
  Memo1 = Place(new TMemo(client), "Memo1", 8, 123, 273, 105);
  StringGrid1 = Place(new TStringGrid(client, kGridColumns, kGridRows), "StringGrid1", 8, 122, 273, 147);
  StringGrid1->hide();  // CheckBox1 starts ticked: the learned-only table is shown
  Button2 = MakeButton(client, "Button2", "Export results", 140, 149, 75, 25);
  Button2->hide();
  ConnectHandler(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Button3 = MakeButton(client, "Button3", "clean", 140, 180, 75, 25);
  Button3->hide();
  ConnectHandler(Button3, &QPushButton::clicked, &TForm1::Button3Click);
  Button4 = MakeButton(client, "Button4", "to table", 140, 212, 75, 25);
  Button4->hide();
  ConnectHandler(Button4, &QPushButton::clicked, &TForm1::Button4Click);
  StringGrid2 = Place(new TStringGrid(client, kGridColumns, kGridRows), "StringGrid2", 8, 345, 273, 99);
  CheckBox1 = Place(new QCheckBox(QStringLiteral("retrieve only learned (non-local) addresses"), client), "CheckBox1",
                    8, 84, 249, 17);
  // Ticked before the handler is connected, on purpose for whoever moves these lines:
  // CheckBox1Click uses StringGrid3, which is created only below.
  CheckBox1->setChecked(true);
  // The box's click event follows its state, also when code changes it.
  ConnectHandler(CheckBox1, &QCheckBox::toggled, &TForm1::CheckBox1Click);
  // Takes the same rectangle as StringGrid1, so CheckBox1Click can swap the two in place.
  StringGrid3 = Place(new TStringGrid(client, kGridColumns, kGridRows), "StringGrid3", 8, 122, 273, 147);
  Button6 = MakeButton(client, "Button6", "&Save List", 104, 280, 75, 25);
  ConnectHandler(Button6, &QPushButton::clicked, &TForm1::Button6Click);
  Edit2 = MakeEdit(client, "Edit2", "", 32, 264, 209, 21);
  Edit2->hide();

  // No tab stop: the covered working controls, the hidden buttons, the grids.
  for (QWidget* w : std::initializer_list<QWidget*>{SNMPGetTableOidEdit, InstancedCheckBox, ListBox1, Memo1,
                                                    StringGrid1, StringGrid2, StringGrid3, Button2, Button3, Button4})
    w->setFocusPolicy(Qt::NoFocus);
}

// Must run before the constructor's adjustSize so that the menu bar's height counts in the
// window's size. The menus and actions belong to their Qt parents and must not be deleted through
// the members.
void TForm1::CreateMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  Files1 = MainMenu1->addMenu(QStringLiteral("&Files"));
  Files1->setObjectName(QStringLiteral("Files1"));
  Retrievetable1 = Files1->addAction(QStringLiteral("&Retrieve table"));
  Retrievetable1->setObjectName(QStringLiteral("Retrievetable1"));
  ConnectHandler(Retrievetable1, &QAction::triggered, &TForm1::Retrievetable1Click);
  N2 = Files1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  Exit1 = Files1->addAction(QStringLiteral("E&xit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));
  ConnectHandler(Exit1, &QAction::triggered, &TForm1::Exit1Click);

  N1 = MainMenu1->addMenu(QStringLiteral("&?"));
  N1->setObjectName(QStringLiteral("N1"));
  Emailtoauthor1 = N1->addAction(QStringLiteral("&Email to author"));
  Emailtoauthor1->setObjectName(QStringLiteral("Emailtoauthor1"));
  ConnectHandler(Emailtoauthor1, &QAction::triggered, &TForm1::Emailtoauthor1Click);
  Producthomepage1 = N1->addAction(QStringLiteral("&Product homepage"));
  Producthomepage1->setObjectName(QStringLiteral("Producthomepage1"));
  ConnectHandler(Producthomepage1, &QAction::triggered, &TForm1::Producthomepage1Click);
  About1 = N1->addAction(QStringLiteral("&About"));
  About1->setObjectName(QStringLiteral("About1"));
  ConnectHandler(About1, &QAction::triggered, &TForm1::About1Click);
}

void TForm1::SetTabOrder() {
  QWidget* const order[] = {HostEdit, CommunityEdit, SNMPGetTableButton, CheckBox1, Edit1, Button1, Button6};
  // Each call puts the second widget right after the first, so the pairs have to be linked from
  // front to back.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Terminate only asks the event loop to end; the loop stops after this handler has returned.
void TForm1::Button1Click(QObject*) { Application.Terminate(); }

void TForm1::Exit1Click(QObject*) { Application.Terminate(); }

// Closing the frame ends the application just like the Quit button and the Exit item.
void TForm1::closeEvent(QCloseEvent* event) {
  Application.Terminate();
  event->accept();
}

// Exactly one of the two result grids is left visible, whichever way the box went.
void TForm1::CheckBox1Click(QObject*) {
  if (CheckBox1->isChecked()) {
    StringGrid1->hide();
    StringGrid3->show();
  } else {
    StringGrid1->show();
    StringGrid3->hide();
  }
}

void TForm1::ListBox1DblClick(QObject*) {
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  // The list position is used directly as the index into the client's rows, so both must be in the
  // same order. No selection gives -1, and the range check below also covers a list longer than
  // the rows.
  const int k = selected.isEmpty() ? -1 : ListBox1->row(selected.first());
  if (k < 0 || k >= SNMPTableClient1.ResultRows.Count()) return;
  const std::string& row = SNMPTableClient1.ResultRows[k];
  // A row has one field more than it has commas: "a,b,c" has two, so the loop runs over fields 0,
  // 1 and 2 and shows a box for each.
  const auto commas = static_cast<int>(std::count(row.begin(), row.end(), ','));
  for (int i = 0; i <= commas; ++i) {
    if (Application.Seams.ShowMessage) Application.Seams.ShowMessage(this, FromText(SNMPTableClient1.GetRowField(k, i)));
  }
}

// Empties the texts but keeps the header row and the number of rows.
void ClearDataRows(TStringGrid& grid) {
  // Has to be a named variable: a temporary would end the hold at once and each changed cell would
  // notify the view.
  const TGridUpdate update(grid);
  for (int row = 1; row < grid.RowCount(); ++row)
    for (int col = 0; col < grid.ColCount(); ++col) grid.SetCells(col, row, std::string());
}

// Writes the header and the data rows up to the first row whose first cell is empty. With first
// cells "Mac", "a", "" and "b", only the rows of "Mac" and "a" are written. An empty first header
// cell gives no lines at all.
void WriteGridListing(const TStringGrid& grid, const std::string& fileName) {
  TTextFile file(fileName);
  std::vector<std::string> cells(static_cast<std::size_t>(grid.ColCount()));
  for (int row = 0; row < grid.RowCount(); ++row) {
    if (grid.Cells(0, row).empty()) break;
    for (int col = 0; col < grid.ColCount(); ++col) cells[static_cast<std::size_t>(col)] = grid.Cells(col, row);
    file.WriteLine(GridListingLine(cells));
  }
  file.Close();
}

// Unlike WriteGridListing, skips empty rows instead of stopping at them, and keeps a row whose
// first cell alone is empty. It returns the name the file object reports, which callers should use
// rather than their own argument.
std::string WriteBatchListing(const TStringGrid& grid, int rows, const std::string& fileName) {
  TTextFile file(TNewName{fileName, std::string()});
  std::vector<std::string> cells(static_cast<std::size_t>(grid.ColCount()));
  // rows counts data rows, so the header comes on top: 3 covers grid rows 0 to 3. The second test
  // stops at the grid's end when rows is larger.
  for (int row = 0; row <= rows && row < grid.RowCount(); ++row) {
    // The header is written even when its cells are all empty.
    bool filled = row == 0;
    for (int col = 0; col < grid.ColCount(); ++col) {
      cells[static_cast<std::size_t>(col)] = grid.Cells(col, row);
      filled = filled || !cells[static_cast<std::size_t>(col)].empty();
    }
    if (filled) file.WriteLine(GridListingLine(cells));
  }
  file.Close();
  return file.FileName();
}

}  // namespace zanrip
