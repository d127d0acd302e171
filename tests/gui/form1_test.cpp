// The main window driven offscreen: start state, retrievals against the fake
// agent and snmpsimd, the export file, the search, Save List and the error
// paths. Modal boxes and the save dialog go through recording seams.
#include "app/form1.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "support/snmpsim_runner.h"
#include "support/temp_dir.h"

namespace zanrip {
namespace {

using namespace std::string_literals;
using fake::TFakeAgent;
using fake::TFdbEntry;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::TTempDir;

// Every test runs at this moment, since SetUp puts it behind App->Now. Month, day, hour, minute
// and second all have one digit, so the 20060102_090507 in the name below holds only if each one
// is padded to two.
constexpr TLocalTime kNow{2006, 1, 2, 9, 5, 7};
// Has to agree with kNow. ExportTakesAFreeName spells the same stamp out in its own literals, so a
// change of the clock must reach those names too.
const std::string kExportName = "zanripresult_20060102_090507.txt";

// The explicit length 5 is needed because the first byte is zero: built from the bare literal, the
// string would end there and be empty. Mac(4) is the six bytes 00 11 aa bb cc 04, which the window
// shows as 0011aabbcc04.
std::string Mac(unsigned char last) { return std::string("\x00\x11\xaa\xbb\xcc", 5) + static_cast<char>(last); }

// Gives each test a new TApplication and TForm1, with seams that record instead of opening boxes.
// The seams capture this and write into the vectors and the queue below. Those are declared before
// App and Form, so they are destroyed after them and a late call still finds them alive.
class Form1Test : public ::testing::Test {
 protected:
  // The order matters: the seams are moved into TApplication, so all of them must be set before it
  // is built, and the export folder and clock are in place before the form exists. Without show()
  // every isVisible() check would fail, because a child of a hidden window is never visible.
  void SetUp() override {
    TUiSeams seams;
    seams.ShowMessage = [this](QWidget*, const QString& text) { Messages.push_back(ToText(text)); };
    seams.ShowError = [this](QWidget*, const QString&, const QString& text) { Errors.push_back(ToText(text)); };
    // Plays the user's part in the save dialog: each call takes one answer from the front of
    // SaveAnswers. The name offered is recorded before the answer overwrites it, and a cancel
    // leaves fileName as it came in.
    seams.ExecuteSaveDialog = [this](QWidget*, QString& fileName) {
      Offered.push_back(fileName);
      if (SaveAnswers.empty() || !SaveAnswers.front()) {
        // An empty queue counts as a cancel as well. It must not be popped, since pop_front on an
        // empty deque is undefined.
        if (!SaveAnswers.empty()) SaveAnswers.pop_front();
        return false;
      }
      fileName = *SaveAnswers.front();
      SaveAnswers.pop_front();
      return true;
    };
    seams.OpenAddress = [this](const std::string& address) {
      Opened.push_back(address);
      return 42;
    };
    App = std::make_unique<TApplication>(QStringLiteral("zanrip"), QStringList{QStringLiteral("zanrip")},
                                         std::move(seams), false);
    // Export files are named to the second: every test writes into a folder of its own.
    App->ExportFolder = ExportDir.Path() + "/";
    App->Now = [] { return kNow; };
    Form = std::make_unique<TForm1>(*App);
    Form->show();
  }

  // The form was built on *App, so it goes first. Qt keeps override cursors on a stack for the
  // whole process; a test that ends with the wait cursor still set would otherwise fail later
  // tests that expect none. The loop is there because each restore takes off only one.
  void TearDown() override {
    Form.reset();
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }

  // Points the client at a loopback agent and presses the button.
  void RetrieveFrom(int port) {
    // Form must be up and the button enabled: click() does nothing on a disabled button, which is
    // why ErrorDuringTheWalkIsCleanedUpByTheNextRun starts its second run from the menu.
    Find<QLineEdit>("HostEdit")->setText(QStringLiteral("127.0.0.1"));
    Form->SNMPTableClient1.Exchanger.TargetPort = std::to_string(port);
    // Turns the pauses off on every call, so a test that wants throttling has to press the button
    // itself, as ThrottleTextStaysAfterTheWalk does.
    Form->SNMPTableClient1.Throttle = 0;
    // The whole retrieval runs inside this click, so callers can check tables, files and status
    // text as soon as the helper returns.
    Find<QPushButton>("SNMPGetTableButton")->click();
  }

  // Cells takes the column first and the row second. The result is in header order: MAC address,
  // interface, status.
  std::vector<std::string> Row(const TStringGrid* grid, int row) const {
    return {grid->Cells(0, row), grid->Cells(1, row), grid->Cells(2, row)};
  }
  // Counts from row 1, because row 0 holds the captions. One filled cell is enough and gaps do not
  // end the count: the learned-only table of FiveEntries has rows 1, 3 and 4 filled and gives 3.
  int FilledRows(const TStringGrid* grid) const {
    int n = 0;
    for (int r = 1; r < grid->RowCount(); ++r)
      if (!grid->Cells(0, r).empty() || !grid->Cells(1, r).empty() || !grid->Cells(2, r).empty()) ++n;
    return n;
  }
  // Reads the name that the first export of a test gets. A later retrieval at the same kNow goes
  // to another name, so this goes on returning the first run's text.
  std::string ExportFile() const { return ReadFileBytes(ExportDir.File(kExportName)); }

  // A control of the window, found by its object name.
  template <class T>
  T* Find(const char* name) const {
    // findChild matches both the type and the object name. A fatal ASSERT is only allowed in a
    // function returning void, so a miss is recorded here and null is still returned; StartState
    // therefore asserts again before it uses the pointer.
    T* control = Form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << "no control " << name;
    return control;
  }
  // In order: the full table, the search result and the learned-only table. The tests rely on
  // these roles throughout.
  std::vector<TStringGrid*> Grids() const {
    return {Find<TStringGrid>("StringGrid1"), Find<TStringGrid>("StringGrid2"), Find<TStringGrid>("StringGrid3")};
  }

  // Declared first, so the folder exists before SetUp runs and outlives the application and the
  // form that write into it.
  TTempDir ExportDir;
  std::vector<std::string> Messages, Errors, Opened;
  // The save dialog speaks Unicode names, as Qt's does.
  std::vector<QString> Offered;
  // One entry is used up per dialog, front first. Tests assign the whole queue just before they
  // press Button6.
  std::deque<std::optional<QString>> SaveAnswers;  // nullopt: the user cancels
  // Must stay above Form: members are destroyed in reverse order, and the form refers to this
  // object.
  std::unique_ptr<TApplication> App;
  std::unique_ptr<TForm1> Form;
};

// Rows 1 to 5: learned, local, learned, learned, local.
std::vector<TFdbEntry> FiveEntries() {
  // Each entry is MAC bytes, interface number and status, where 3 is shown as learned and 4 as
  // local. Interface 14 is the only one with two digits, and no MAC contains "14", so the search
  // test can tell a match in the interface column from one in the MAC.
  return {{Mac(1), 1, 3}, {Mac(2), 2, 4}, {Mac(3), 3, 3}, {Mac(4), 14, 3}, {Mac(5), 5, 4}};
}

// Pins the layout, captions and defaults of a window nobody has touched yet. Positions are
// relative to the parent widget, so Label8 at (8, 24) is measured inside the group box, not from
// the window's corner.
TEST_F(Form1Test, StartState) {
  EXPECT_EQ(Form->windowTitle(), "ZANRIP by Velmoor Tranesk");
  // The client area is measured, not the frame, so the menu bar does not enter into it. The status
  // bar closes it off at the bottom: 482 + 19 = 501.
  EXPECT_EQ(Form->centralWidget()->size(), QSize(288, 501));
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize()) << "the frame is fixed-size";
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(Form->windowFlags() & Qt::WindowCloseButtonHint);

  struct TControl {
    const char* Name;
    QRect Geometry;
    bool ShownAtStart;  // visible, even if covered
  };
  // The order of this list is part of the test, because the stacking check below compares against
  // it. A new control belongs at its place in the creation order, not simply at the end.
  // StringGrid1 and StringGrid3 share one rectangle, so only one of them may be visible.
  const std::vector<TControl> controls = {
      {"Label1", {8, 8, 25, 13}, true},
      {"Label2", {152, 8, 88, 13}, true},
      {"Label9", {8, 108, 87, 13}, true},
      {"Label3", {8, 321, 65, 13}, true},
      {"HostEdit", {8, 24, 121, 21}, true},
      {"CommunityEdit", {152, 24, 121, 21}, true},
      {"SNMPGetTableGroupBox", {8, 125, 265, 89}, true},
      {"Label8", {8, 24, 22, 13}, true},
      {"SNMPGetTableOidEdit", {8, 40, 242, 21}, true},
      {"InstancedCheckBox", {8, 64, 97, 17}, true},
      {"SNMPGetTableButton", {8, 53, 97, 25}, true},
      {"StatusBar1", {0, 482, 288, 19}, true},
      {"Button1", {208, 452, 75, 25}, true},
      {"Edit1", {80, 319, 121, 21}, true},
      {"ListBox1", {8, 122, 273, 112}, false},
      {"Memo1", {8, 123, 273, 105}, true},
      {"StringGrid1", {8, 122, 273, 147}, false},
      {"Button2", {140, 149, 75, 25}, false},
      {"Button3", {140, 180, 75, 25}, false},
      {"Button4", {140, 212, 75, 25}, false},
      {"StringGrid2", {8, 345, 273, 99}, true},
      {"CheckBox1", {8, 84, 249, 17}, true},
      {"StringGrid3", {8, 122, 273, 147}, true},
      {"Button6", {104, 280, 75, 25}, true},
      {"Edit2", {32, 264, 209, 21}, false},
  };
  std::vector<QWidget*> onClient;
  for (const TControl& c : controls) {
    SCOPED_TRACE(c.Name);
    // Names are unique, so the name finds this control and no other.
    EXPECT_EQ(Form->findChildren<QObject*>(QString::fromLatin1(c.Name)).size(), 1);
    // Looked up as a plain QWidget, so one loop serves labels, edits, buttons and grids alike.
    QWidget* widget = Find<QWidget>(c.Name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.Geometry);
    EXPECT_EQ(widget->isVisible(), c.ShownAtStart);
    // The three controls inside the group box have another parent and are left out; otherwise the
    // comparison with the client's own children could not match.
    if (widget->parentWidget() == Form->centralWidget()) onClient.push_back(widget);
  }
  // Stacking order is creation order: the client's children, back to front.
  std::vector<QWidget*> stacking;
  // children() lists in creation order, but Qt moves a widget within the list when it is raised or
  // lowered. A stray raise() in the form would thus show up here too. Children that are not
  // widgets are skipped.
  for (QObject* child : Form->centralWidget()->children())
    if (auto* w = qobject_cast<QWidget*>(child)) stacking.push_back(w);
  EXPECT_EQ(stacking, onClient);
  for (const char* inBox : {"Label8", "SNMPGetTableOidEdit", "InstancedCheckBox"})
    EXPECT_EQ(Find<QWidget>(inBox)->parentWidget(), Find<QGroupBox>("SNMPGetTableGroupBox")) << inBox;

  EXPECT_EQ(Find<QLabel>("Label1")->text(), "Host:");
  EXPECT_EQ(Find<QLabel>("Label2")->text(), "SNMP Community:");
  EXPECT_EQ(Find<QLabel>("Label9")->text(), "FDB Table Result:");
  EXPECT_EQ(Find<QLabel>("Label3")->text(), "Search string:");
  EXPECT_EQ(Find<QLabel>("Label8")->text(), "Oid :");
  EXPECT_EQ(Find<QLineEdit>("HostEdit")->text(), "");
  EXPECT_EQ(Find<QLineEdit>("CommunityEdit")->text(), "mardex");
  EXPECT_EQ(Find<QGroupBox>("SNMPGetTableGroupBox")->title(), "SNMP Get Table");
  EXPECT_EQ(Find<QLineEdit>("SNMPGetTableOidEdit")->text(), "1.3.6.1.2.1.17.4.3.1");
  EXPECT_EQ(Find<QCheckBox>("InstancedCheckBox")->text(), "Instanced");
  EXPECT_FALSE(Find<QCheckBox>("InstancedCheckBox")->isChecked());
  EXPECT_EQ(Find<QPushButton>("SNMPGetTableButton")->text(), "&Retrieve Table");
  EXPECT_EQ(Find<QPushButton>("Button1")->text(), "&Quit");
  EXPECT_EQ(Find<QPushButton>("Button2")->text(), "Export results");
  EXPECT_EQ(Find<QPushButton>("Button3")->text(), "clean");
  EXPECT_EQ(Find<QPushButton>("Button4")->text(), "to table");
  EXPECT_EQ(Find<QPushButton>("Button6")->text(), "&Save List");
  EXPECT_EQ(Find<QCheckBox>("CheckBox1")->text(), "retrieve only learned (non-local) addresses");
  EXPECT_TRUE(Find<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "");
  EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), "");
  EXPECT_EQ(Find<TStatusBar>("StatusBar1")->SimpleText(), "");
  EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 0);
  EXPECT_EQ(Find<TMemo>("Memo1")->LineCount(), 0);

  for (const TStringGrid* grid : Grids()) {
    SCOPED_TRACE(ToText(grid->objectName()));
    // This count includes the caption row, while the model's rowCount does not: 50 grid rows are
    // 49 model rows, and grid row r is model row r - 1.
    EXPECT_EQ(grid->RowCount(), 50);
    EXPECT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(Row(grid, 0), (std::vector<std::string>{"MAC Address", "Interface", "Status"}));
    EXPECT_EQ(FilledRows(grid), 0);
    EXPECT_EQ(grid->model()->rowCount(), 49) << "row 0 is the fixed header";
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "MAC Address");
    EXPECT_EQ(grid->columnWidth(0), 114);
    EXPECT_EQ(grid->columnWidth(1), 75);
    EXPECT_EQ(grid->columnWidth(2), 61);
    EXPECT_EQ(grid->rowHeight(0), 16);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);
  }
}

TEST_F(Form1Test, FocusAndTabOrder) {
  EXPECT_EQ(Form->focusWidget(), Find<QLineEdit>("HostEdit"));
  // The Tab chain: every widget that takes focus by Tab and can be reached.
  std::vector<QWidget*> chain;
  QWidget* w = Find<QLineEdit>("HostEdit");
  do {
    // Qt's focus chain is a ring through all widgets of the window, including those that Tab
    // passes over, so the three conditions pick out the real stops. The limit of 50 ends the loop
    // if the ring never leads back to HostEdit.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != Find<QLineEdit>("HostEdit") && chain.size() < 50);
  std::vector<QWidget*> expected;
  for (const char* name :
       {"HostEdit", "CommunityEdit", "SNMPGetTableButton", "CheckBox1", "Edit1", "Button1", "Button6"})
    expected.push_back(Find<QWidget>(name));
  // The order is compared as well: Button1 comes before Button6. SNMPGetTableOidEdit and
  // InstancedCheckBox are visible at the start and still not expected, so the form must keep them
  // out of reach of Tab.
  EXPECT_EQ(chain, expected);
}

TEST_F(Form1Test, MenuBar) {
  const QList<QAction*> top = Find<QMenuBar>("MainMenu1")->actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->menu(), Find<QMenu>("Files1"));
  EXPECT_EQ(top[1]->menu(), Find<QMenu>("N1"));
  EXPECT_EQ(Find<QMenu>("Files1")->title(), "&Files");
  EXPECT_EQ(Find<QMenu>("N1")->title(), "&?");
  // Comparing the action lists checks order and completeness together: an entry added, dropped or
  // moved fails here, and the separator N2 counts as an entry.
  EXPECT_EQ(Find<QMenu>("Files1")->actions(),
            (QList<QAction*>{Find<QAction>("Retrievetable1"), Find<QAction>("N2"), Find<QAction>("Exit1")}));
  EXPECT_EQ(Find<QMenu>("N1")->actions(), (QList<QAction*>{Find<QAction>("Emailtoauthor1"),
                                                           Find<QAction>("Producthomepage1"),
                                                           Find<QAction>("About1")}));
  EXPECT_TRUE(Find<QAction>("N2")->isSeparator());
  const std::vector<std::pair<const char*, QString>> items = {{"Retrievetable1", "&Retrieve table"},
                                                              {"Exit1", "E&xit"},
                                                              {"Emailtoauthor1", "&Email to author"},
                                                              {"Producthomepage1", "&Product homepage"},
                                                              {"About1", "&About"}};
  for (const auto& [name, text] : items) {
    SCOPED_TRACE(name);
    const QAction* action = Find<QAction>(name);
    EXPECT_EQ(action->text(), text);
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
}

TEST_F(Form1Test, CaptionsFitTheirControls) {
  // The window was laid out for an 8 pt Windows font; the one we use must not
  // clip a caption at those sizes.
  const auto textWidth = [](const QWidget* w, QString text) {
    // Takes the text by value because remove() changes it. The & marks the mnemonic letter and is
    // not drawn, so counting it would make captions such as "&Quit" look too wide.
    return QFontMetrics(w->font()).horizontalAdvance(text.remove(u'&'));
  };
  // Asks for all labels by type rather than by name, so a label added later is checked without a
  // change here. The buttons and check boxes below are handled the same way.
  for (const QLabel* label : Form->findChildren<QLabel*>()) {
    SCOPED_TRACE(ToText(label->objectName()));
    EXPECT_LE(textWidth(label, label->text()), label->width());
    EXPECT_LE(QFontMetrics(label->font()).height(), label->height() + 1);
  }
  const int margin = Form->style()->pixelMetric(QStyle::PM_ButtonMargin);
  for (const QPushButton* button : Form->findChildren<QPushButton*>()) {
    SCOPED_TRACE(ToText(button->objectName()));
    EXPECT_LE(textWidth(button, button->text()) + 2 * margin, button->width());
  }
  for (const QCheckBox* box : Form->findChildren<QCheckBox*>()) {
    SCOPED_TRACE(ToText(box->objectName()));
    // The size hint already includes the tick box and the gap after it, so no margin is added by
    // hand.
    EXPECT_LE(box->sizeHint().width(), box->width());
  }
  EXPECT_LE(textWidth(Find<QGroupBox>("SNMPGetTableGroupBox"), Find<QGroupBox>("SNMPGetTableGroupBox")->title()) + 16,
            Find<QGroupBox>("SNMPGetTableGroupBox")->width());
  int header = 0;
  for (const char* text : {"MAC Address", "Interface", "Status"}) {
    SCOPED_TRACE(text);
    const TStringGrid* grid = Find<TStringGrid>("StringGrid1");
    // The column index moves on with each caption. One grid is enough, since StartState holds all
    // three grids to the same column widths.
    EXPECT_LE(textWidth(grid, QString::fromLatin1(text)) + 4, grid->columnWidth(header++));
  }
}

TEST_F(Form1Test, GridModelPassesTheModelTester) {
  TGridModel& model = *Find<TStringGrid>("StringGrid1")->Model();
  // The tester listens to the model's signals and checks its consistency at every change. In Fatal
  // mode a breach ends the process, so the calls below are tested even where no EXPECT follows. It
  // must be attached before the first change.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // The count includes the caption row, so 120 leaves rows 0 to 119. Row 119 below is the last
  // that can be written, row 120 is one past the end, and a write to it or to column 5 must be
  // dropped.
  model.SetRowCount(120);
  model.SetCell(0, 1, "a");
  model.SetCell(2, 119, "z");
  model.SetCell(1, 0, "Port");
  model.SetCell(5, 5, "ignored");
  model.SetCell(0, 120, "ignored");
  // Shrinking to 3 leaves the captions and two data rows, hence rowCount 2. The "z" written to row
  // 119 must be gone, and a read outside the table gives an empty text instead of failing.
  model.SetRowCount(3);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.Cell(0, 1), "a");
  EXPECT_EQ(model.Cell(1, 0), "Port");
  EXPECT_EQ(model.Cell(2, 119), "");
  EXPECT_EQ(model.Cell(-1, 0), "");
  // Model row 0 is grid row 1, where the "a" was written. Grid row 0 is reached through
  // headerData, as the next check does with "Port".
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "a");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Port");
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  // These two bytes are not valid UTF-8. Each must become the one character with the same Latin-1
  // code, so that any byte of a cell can be shown.
  model.SetCell(0, 1, "\xe9\xff"s);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString::fromLatin1("\xe9\xff"));
}

TEST_F(Form1Test, RetrievalFillsTablesExportAndSearch) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  // Watch the busy signs from inside the walk.
  std::vector<std::pair<bool, int>> busy;
  // Notes the state of the button and the cursor at each exchange, then does the real one, so the
  // walk still gets its data. The value -1 stands for no override cursor and equals no cursor
  // shape.
  Form->SNMPTableClient1.Transport = [&](TSNMPSend& exchanger) {
    const QCursor* cursor = QApplication::overrideCursor();
    busy.emplace_back(Find<QPushButton>("SNMPGetTableButton")->isEnabled(), cursor ? cursor->shape() : -1);
    return exchanger.Transact();
  };
  // Mixed case on purpose: the cells hold lower-case hex, so the matches below show that the
  // search ignores case.
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("AAbb"));
  RetrieveFrom(agent.Port());

  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(Form->LastGetTableResult(), "Success");
  // The loop below would pass without checking anything if the transport had never been called.
  ASSERT_FALSE(busy.empty());
  for (const auto& [enabled, shape] : busy) {
    EXPECT_FALSE(enabled);
    EXPECT_EQ(shape, Qt::WaitCursor);
  }
  EXPECT_TRUE(Find<QPushButton>("SNMPGetTableButton")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Find<TStatusBar>("StatusBar1")->SimpleText(), "") << "a walk without pause or time-out leaves it empty";

  ASSERT_EQ(Find<QListWidget>("ListBox1")->count(), 5);
  EXPECT_EQ(Find<QListWidget>("ListBox1")->sizeHintForRow(0), 13);
  // ListBox1 keeps the rows as the walk wrote them, in quotes and with commas. Memo1 holds the
  // same rows after the clean step, without quotes and with semicolons, and status digits turn
  // into words only in the tables.
  EXPECT_EQ(Find<QListWidget>("ListBox1")->item(0)->text(), R"("0011aabbcc01","1","3")");
  ASSERT_EQ(Find<TMemo>("Memo1")->LineCount(), 5);
  EXPECT_EQ(Find<TMemo>("Memo1")->Lines()[3], "0011aabbcc04;14;3");

  const std::vector<std::vector<std::string>> full = {{"0011aabbcc01", "1", "learned"},
                                                      {"0011aabbcc02", "2", "local"},
                                                      {"0011aabbcc03", "3", "learned"},
                                                      {"0011aabbcc04", "14", "learned"},
                                                      {"0011aabbcc05", "5", "local"}};
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Row(Find<TStringGrid>("StringGrid1"), r), full[r - 1]);
    const bool learned = full[r - 1][2] == "learned";
    const std::vector<std::string> none = {"", "", ""};
    // The learned-only table keeps each entry at its row in the full table, so rows 2 and 5 stay
    // blank instead of closing up. Only the search result is packed.
    EXPECT_EQ(Row(Find<TStringGrid>("StringGrid3"), r), learned ? full[r - 1] : none);
  }
  for (const TStringGrid* grid : Grids()) {
    EXPECT_EQ(grid->RowCount(), 50);
    EXPECT_EQ(grid->Cells(0, 0), "MAC Address");
  }
  // The learned-only table is searched: three matches, packed from row 1.
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid2")), 3);
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid2"), 1), full[0]);
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid2"), 2), full[2]);
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid2"), 3), full[3]);

  // The export takes the full table: the two local entries are written although CheckBox1 is
  // ticked.
  EXPECT_EQ(ExportFile(),
            "0011aabbcc01 at interface 1 with status learned\r\n"
            "0011aabbcc02 at interface 2 with status local\r\n"
            "0011aabbcc03 at interface 3 with status learned\r\n"
            "0011aabbcc04 at interface 14 with status learned\r\n"
            "0011aabbcc05 at interface 5 with status local\r\n");

  // The menu command runs the same retrieval; the earlier rows are emptied first.
  Form->SNMPTableClient1.Transport = nullptr;
  // Host, port and throttle still stand from RetrieveFrom; only the box, the search text and the
  // transport change before the menu starts the second run.
  Find<QCheckBox>("CheckBox1")->setChecked(false);
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("cc05"));
  Find<QAction>("Retrievetable1")->trigger();
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid2")), 1);
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid2"), 1), full[4]) << "unticked, the full table is searched";
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 0) << "unticked, the learned-only table is not filled";
}

TEST_F(Form1Test, SearchNeedsATextAndLooksOnlyAtTheMac) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  // "14" occurs only in an interface cell and "learned" only in a status cell, so neither may
  // match. The blank in " 0011" is part of the text searched for; if it were trimmed, the three
  // learned entries would match.
  for (const char* text : {"", "14", "learned", " 0011"}) {
    SCOPED_TRACE(text);
    Find<QLineEdit>("Edit1")->setText(QString::fromLatin1(text));
    RetrieveFrom(agent.Port());
    EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid2")), 0);
    // Shows that the retrieval did work, so no match is a result of the search and not of an empty
    // table.
    EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
  }
}

TEST_F(Form1Test, LearnedOnlySwitchBeforeAndAfterARetrieval) {
  // The pair is (full table, learned-only table). The box starts ticked, so the first state is
  // (false, true).
  const auto shown = [this] {
    return std::make_pair(Find<TStringGrid>("StringGrid1")->isVisible(), Find<TStringGrid>("StringGrid3")->isVisible());
  };
  EXPECT_EQ(shown(), std::make_pair(false, true));
  Find<QCheckBox>("CheckBox1")->click();
  EXPECT_EQ(shown(), std::make_pair(true, false));
  Find<QCheckBox>("CheckBox1")->click();
  EXPECT_EQ(shown(), std::make_pair(false, true));

  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  Find<QCheckBox>("CheckBox1")->click();  // unticked
  RetrieveFrom(agent.Port());
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
  Find<QCheckBox>("CheckBox1")->click();  // ticked again: the learned-only table was not filled
  EXPECT_EQ(shown(), std::make_pair(false, true));
  // Ticking the box only swaps which grid is seen. StringGrid3 is filled during a retrieval, and
  // only if the box is ticked at that time, so here it shows captions and no entries.
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 0);
  EXPECT_EQ(Find<TStringGrid>("StringGrid3")->Cells(0, 0), "MAC Address");

  RetrieveFrom(agent.Port());
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 3);
  // Three clicks from the ticked state go off, on, off, and so end with the full table in view.
  Find<QCheckBox>("CheckBox1")->click();
  Find<QCheckBox>("CheckBox1")->click();
  Find<QCheckBox>("CheckBox1")->click();
  EXPECT_EQ(shown(), std::make_pair(true, false));
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 3) << "switching changes no content";
}

TEST_F(Form1Test, RetrievalAgainstSnmpsim) {
  // The community given here is the one CommunityEdit starts with, so the test leaves that field
  // alone.
  testing::TSnmpsimRunner agent(std::string(ZANRIP_TEST_DATA) + "/window", "mardex");
  // Stops the test with the simulator's log if it did not come up; the checks after it would only
  // report a walk without an answer.
  ASSERT_TRUE(agent.Ready()) << agent.Log();
  Find<QCheckBox>("CheckBox1")->setChecked(false);
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("0011AABB"));
  RetrieveFrom(agent.Port());

  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(Form->LastGetTableResult(), "Success");
  EXPECT_EQ(Find<TStatusBar>("StatusBar1")->SimpleText(), "");
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid1"), 1), (std::vector<std::string>{"0011aabbcc01", "1", "learned"}));
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid1"), 2), (std::vector<std::string>{"0011aabbcc02", "2", "learned"}));
  // An entry whose status cell stays empty is still listed and still exported. Its export line
  // ends right after "with status ", with the blank kept.
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid1"), 3), (std::vector<std::string>{"001a2b3c4d5e", "12", ""}));
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid1"), 4), (std::vector<std::string>{"ffffffffffff", "0", "local"}));
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 4);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid2")), 2);
  EXPECT_EQ(Row(Find<TStringGrid>("StringGrid2"), 2), (std::vector<std::string>{"0011aabbcc02", "2", "learned"}));
  EXPECT_EQ(ExportFile(),
            "0011aabbcc01 at interface 1 with status learned\r\n"
            "0011aabbcc02 at interface 2 with status learned\r\n"
            "001a2b3c4d5e at interface 12 with status \r\n"
            "ffffffffffff at interface 0 with status local\r\n");
}

TEST_F(Form1Test, AgentThatDoesNotAnswer) {
  // Answers every request with a single Drop action, so no attempt ever gets a reply.
  TFakeAgent agent([](const fake::TRequest&) { return std::vector<fake::TAction>{{fake::TAction::Drop, "", 0}}; });
  // Kept short because the walk has to wait out the time-out before it gives up.
  Form->SNMPTableClient1.SetTimeout(200);
  RetrieveFrom(agent.Port());

  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(Form->LastGetTableResult(), "Failure");
  EXPECT_EQ(Find<TStatusBar>("StatusBar1")->SimpleText(), "SNMP Timeout (127.0.0.1)");
  // The "Failure" entry passes the clean step unchanged. It holds no semicolon, so the to-table
  // step finds no MAC, interface or status in it and the tables stay blank.
  EXPECT_EQ(Find<TMemo>("Memo1")->Lines(), std::vector<std::string>{"Failure"});
  for (const TStringGrid* grid : Grids()) {
    EXPECT_EQ(FilledRows(grid), 0);
    EXPECT_EQ(grid->Cells(2, 0), "Status");
  }
  // The walk's one row, "Failure", fills no cell: it gets no line.
  EXPECT_EQ(ExportFile(), "");
  EXPECT_TRUE(Find<QPushButton>("SNMPGetTableButton")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, WalkWithoutRowsWritesAnEmptyExportFile) {
  TFakeAgent agent(fake::TableScript({{"1.3.6.1.2.1.17.4.4.0", 2, "7"}}));
  RetrieveFrom(agent.Port());
  EXPECT_EQ(Form->LastGetTableResult(), "Success");
  EXPECT_EQ(Find<TMemo>("Memo1")->LineCount(), 0);
  // Checked apart from the content, so that a file never written is not taken for an empty one.
  ASSERT_TRUE(FileExists(ExportDir.File(kExportName)));
  EXPECT_EQ(ExportFile(), "");
  EXPECT_EQ(Find<TStringGrid>("StringGrid1")->RowCount(), 50);
}

TEST_F(Form1Test, LargeRetrievalThenASmallOne) {
  std::vector<TFdbEntry> many;
  // The counter is the last MAC byte and also the interface number; 119 still fits a signed char.
  // Grid row r therefore shows interface r - 1, which is why row 120 is checked for "119".
  for (int i = 0; i < 120; ++i) many.push_back({std::string("\x02\x00\x00\x00\x00", 5) + static_cast<char>(i), i, 3});
  auto records = std::make_shared<std::vector<fake::TAgentRecord>>(fake::FdbRecords(many));
  TFakeAgent big(fake::TableScript(*records));
  RetrieveFrom(big.Port());
  // 120 entries and the caption row make 121. The search grid gets the same size, although no
  // search text was given.
  EXPECT_EQ(Find<TStringGrid>("StringGrid1")->RowCount(), 121);
  EXPECT_EQ(Find<TStringGrid>("StringGrid2")->RowCount(), 121);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 120);
  EXPECT_EQ(Find<TStringGrid>("StringGrid1")->Cells(1, 120), "119");

  // One local entry: the grids must go back to 50 rows, their lower limit, and all 120 learned
  // rows of the first run must be gone from StringGrid3.
  TFakeAgent small(fake::TableScript(fake::FdbRecords({{Mac(9), 9, 4}})));
  RetrieveFrom(small.Port());
  EXPECT_EQ(Find<TStringGrid>("StringGrid1")->RowCount(), 50);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 1);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 0);
}

TEST_F(Form1Test, ThrottleTextStaysAfterTheWalk) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  // RetrieveFrom is not used here because it would set Throttle back to 0.
  Find<QLineEdit>("HostEdit")->setText(QStringLiteral("127.0.0.1"));
  Form->SNMPTableClient1.Exchanger.TargetPort = agent.PortText();
  Form->SNMPTableClient1.Throttle = 2;
  Form->SNMPTableClient1.Clock = [] { return std::int64_t{0}; };  // every pause is due
  std::vector<int> pauses;
  // Records the pauses instead of sleeping, so the test loses no time and can still show that the
  // walk did pause.
  Form->SNMPTableClient1.Sleep = [&](std::int32_t ms) { pauses.push_back(ms); };
  Find<QPushButton>("SNMPGetTableButton")->click();
  EXPECT_FALSE(pauses.empty());
  EXPECT_EQ(Find<TStatusBar>("StatusBar1")->SimpleText(), "SNMP Throttle");
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
}

TEST_F(Form1Test, ErrorDuringTheWalkIsCleanedUpByTheNextRun) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a transport that returns bool.
  Form->SNMPTableClient1.Transport = [](TSNMPSend&) -> bool { throw std::runtime_error("walk broke"); };
  RetrieveFrom(agent.Port());
  // The box shows the exception's text with a full stop added.
  EXPECT_EQ(Errors, std::vector<std::string>{"walk broke."});
  EXPECT_FALSE(Find<QPushButton>("SNMPGetTableButton")->isEnabled());
  // Asserted because the next line reads through the pointer. The exception leaves the run before
  // the busy signs are taken back and before the export, so the button stays disabled and no file
  // exists.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_FALSE(FileExists(ExportDir.File(kExportName)));

  // A disabled button no longer clicks; the menu command still runs.
  Form->SNMPTableClient1.Transport = nullptr;
  Find<QAction>("Retrievetable1")->trigger();
  EXPECT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Find<QPushButton>("SNMPGetTableButton")->isEnabled());
  // The broken run left its wait cursor on Qt's stack. The next run must clear that one as well as
  // its own, or the result would not be null.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
}

TEST_F(Form1Test, ExportFolderThatCannotBeWritten) {
  // A path that leads through a regular file cannot be opened under any user, whereas a folder
  // made read-only would still let a privileged user write.
  const std::string regular = ExportDir.File("plain");
  std::ofstream(regular) << "x";
  App->ExportFolder = regular + "/sub/";
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("0011"));
  RetrieveFrom(agent.Port());

  EXPECT_EQ(Errors, std::vector<std::string>{"Invalid filename."});
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
  // The tables are filled before the file is opened, so they survive the error. The search belongs
  // to the writing step and finds nothing, although "0011" would match three rows.
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid3")), 3);
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid2")), 0) << "the search runs while the file is written";
  // Unlike an error inside the walk, one in the export step still gives the button and the cursor
  // back.
  EXPECT_TRUE(Find<QPushButton>("SNMPGetTableButton")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, SaveList) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  const std::string listA = ExportDir.File("list a.txt");
  // Each cell is followed by a semicolon and a blank, the last one included, so every line ends in
  // "; " before the line break.
  const std::string header = "MAC Address; Interface; Status; \r\n";

  // Cancelled before any save: nothing is written, nothing reported.
  SaveAnswers = {std::nullopt};
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(Offered, std::vector<QString>{""});
  EXPECT_FALSE(FileExists(listA));
  EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), "");

  // Confirmed onto an existing file: replaced without a question.
  std::ofstream(listA, std::ios::binary) << "an older and longer list that must go\r\n";
  SaveAnswers = {FromText(listA)};
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(ToText(Find<QLineEdit>("Edit2")->text()), listA);
  EXPECT_EQ(ReadFileBytes(listA), header) << "an empty search leaves the header alone";

  // Cancelled after the next retrieval: the new search table goes to A again.
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("cc0"));
  RetrieveFrom(agent.Port());
  SaveAnswers = {std::nullopt};
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(Offered.back(), FromText(listA)) << "the dialog offers the name chosen last";
  EXPECT_EQ(ReadFileBytes(listA), header +
                                      "0011aabbcc01; 1; learned; \r\n"
                                      "0011aabbcc03; 3; learned; \r\n"
                                      "0011aabbcc04; 14; learned; \r\n");
  EXPECT_EQ(Errors, std::vector<std::string>{});

  // A name that cannot be created: the error text, and the window goes on.
  SaveAnswers = {FromText(ExportDir.File("missing/list.txt"))};
  // The folder "missing" does not exist, so the file cannot be created there. The error arrives
  // through the same seam as the others and is the first one of this test.
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(Errors, std::vector<std::string>{"Invalid filename."});
}

// Qt names files in Unicode, the file system in bytes (UTF-8 here): the
// chosen path must reach the writer as its UTF-8 bytes, not through the
// Latin-1 bridge of the window's texts, which made "??" of 日本 and wrote
// résumé with the byte 0xE9.
TEST_F(Form1Test, SaveListToANonAsciiPath) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  Find<QLineEdit>("Edit1")->setText(QStringLiteral("cc01"));
  RetrieveFrom(agent.Port());
  const std::string folder = ExportDir.File("\xe6\x97\xa5\xe6\x9c\xac");  // 日本
  std::filesystem::create_directory(folder);
  // A hex escape in C++ runs on for as long as hex digits follow. The s and the full stop are
  // none, so each \xa9 ends where it should; a letter from a to f there would be swallowed.
  const std::string bytes = folder + "/r\xc3\xa9sum\xc3\xa9.lst";  // résumé.lst
  const QString chosen = QString::fromUtf8(bytes.c_str());
  const std::string list = "MAC Address; Interface; Status; \r\n0011aabbcc01; 1; learned; \r\n";

  SaveAnswers = {chosen};
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(bytes), list);
  EXPECT_EQ(ToText(Find<QLineEdit>("Edit2")->text()), bytes) << "Edit2 holds the path's bytes";

  // With the first file gone, the list read below can only come from the write that follows the
  // cancelled dialog.
  std::filesystem::remove(bytes);
  SaveAnswers = {std::nullopt};
  Find<QPushButton>("Button6")->click();
  EXPECT_EQ(Offered.back(), chosen) << "offered back as the name chosen";
  EXPECT_EQ(ReadFileBytes(bytes), list) << "a cancel writes under the name confirmed last";
}

// The export file replaces nothing: a planted symlink keeps its target, and
// exports within the same second each keep a file of their own.
TEST_F(Form1Test, ExportTakesAFreeName) {
  const std::string victim = ExportDir.File("victim");
  std::ofstream(victim, std::ios::binary) << "precious";
  // The link takes the plain export name. Writing through it would change victim, so the first run
  // has to move on to the name ending in _2 and the second to _3.
  std::filesystem::create_symlink(victim, ExportDir.File(kExportName));
  TFakeAgent agent(fake::TableScript(fake::FdbRecords({{Mac(1), 1, 3}})));
  RetrieveFrom(agent.Port());
  RetrieveFrom(agent.Port());
  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  for (const char* name : {"zanripresult_20060102_090507_2.txt", "zanripresult_20060102_090507_3.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(ExportDir.File(name)), "0011aabbcc01 at interface 1 with status learned\r\n");
  }
  // Two runs make two files, so no further name may have been used up.
  EXPECT_FALSE(FileExists(ExportDir.File("zanripresult_20060102_090507_4.txt")));
}

// Qt's line edits cut their text at 32,767 characters unless told otherwise.
TEST_F(Form1Test, LongTextsAreKeptWhole) {
  const QString text(40000, u'c');
  for (const char* name : {"HostEdit", "CommunityEdit", "Edit1", "Edit2", "SNMPGetTableOidEdit"}) {
    SCOPED_TRACE(name);
    QLineEdit* edit = Find<QLineEdit>(name);
    const QString before = edit->text();
    edit->setText(text);
    EXPECT_EQ(edit->text().size(), 40000);
    // The old text goes back because the retrieval below still needs the table OID that the form
    // started with.
    edit->setText(before);
  }
  // The agent answers this community only: the walk reads the table only
  // when all 40,000 bytes went out.
  const std::string community(40000, 'c');
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries()), community));
  Find<QLineEdit>("CommunityEdit")->setText(FromText(community));
  // Limits the wait if the community arrives cut: the agent would then stay silent and the walk
  // would run into its time-out.
  Form->SNMPTableClient1.SetTimeout(500);
  RetrieveFrom(agent.Port());
  EXPECT_EQ(Form->LastGetTableResult(), "Success");
  EXPECT_EQ(FilledRows(Find<TStringGrid>("StringGrid1")), 5);
  // front() on an empty list is undefined, so the test must stop here if nothing arrived.
  ASSERT_FALSE(agent.Requests().empty());
  EXPECT_EQ(agent.Requests().front().Message.Community, community);
}

// Disabling the focused button during the walk moved the focus on to the
// learned-only box, where a Space after the walk flipped it.
TEST_F(Form1Test, FocusReturnsAfterARetrieval) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  // Two cases: the button is disabled during the walk and must get the focus back, while Edit1
  // stays enabled and must simply keep it.
  for (const char* name : {"SNMPGetTableButton", "Edit1"}) {
    SCOPED_TRACE(name);
    QWidget* focused = Find<QWidget>(name);
    focused->setFocus();
    ASSERT_EQ(Form->focusWidget(), focused);
    // The focus as the export step (Button2Click) finds it.
    QWidget* atExport = nullptr;
    Form->SNMPTableClient1.Transport = [&](TSNMPSend& exchanger) {
      EXPECT_NE(Form->focusWidget(), Find<QPushButton>("SNMPGetTableButton")) << "the disabled button holds no focus";
      return exchanger.Transact();
    };
    // A change in the search grid marks the export step, because the search runs there. The last
    // change seen sets atExport; if none came it would stay null and the check below would fail.
    TGridModel* searchModel = Find<TStringGrid>("StringGrid2")->Model();
    searchModel->connect(searchModel, &QAbstractItemModel::dataChanged, Form.get(),
                         [&] { atExport = Form->focusWidget(); });
    // The text has to match something, so that the search writes cells and the signal fires.
    // Setting it does not move the focus.
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("0011"));
    RetrieveFrom(agent.Port());
    EXPECT_EQ(Form->focusWidget(), focused);
    EXPECT_EQ(atExport, focused) << "given back before the export step";
    EXPECT_TRUE(Find<QCheckBox>("CheckBox1")->isChecked());
    // The connected lambda writes to atExport, a local of this pass. Left connected, it would
    // write to a dead variable during the next one.
    searchModel->disconnect(Form.get());
  }
}

TEST_F(Form1Test, GridListingStopsAtTheFirstEmptyMac) {
  TStringGrid& grid = *Find<TStringGrid>("StringGrid1");
  grid.SetCells(0, 1, "a");
  grid.SetCells(2, 1, "learned");
  // Row 2 has an interface but no MAC, and that ends the listing: neither it nor row 3 is written,
  // although row 3 has a MAC again.
  grid.SetCells(1, 2, "port without MAC");
  grid.SetCells(0, 3, "after the gap");
  const std::string path = ExportDir.File("listing");
  WriteGridListing(grid, path);
  EXPECT_EQ(ReadFileBytes(path), "MAC Address; Interface; Status; \r\na; ; learned; \r\n");

  // Now row 1 is the last row, so the listing must end at the edge of the grid without meeting an
  // empty MAC. The status "learned" set above is still there and shows up in the expected line.
  grid.SetRowCount(2);
  // Holds the separator, quotes and bytes outside printable ASCII. All of them go out as they are,
  // so a reader cannot split such a line at its semicolons.
  grid.SetCells(0, 1, "\xff\x01;\"q\""s);
  WriteGridListing(grid, path);
  EXPECT_EQ(ReadFileBytes(path), "MAC Address; Interface; Status; \r\n\xff\x01;\"q\"; ; learned; \r\n"s)
      << "after the grid's last row, without escaping";
}

// The batch listing lists every filled row of the walk, whatever its MAC
// cell holds, and skips wholly empty ones (the "Failure" row of a walk
// without answer); rows past the walk's are not its own.
TEST_F(Form1Test, BatchListingKeepsRowsWithoutAMac) {
  TStringGrid& grid = *Find<TStringGrid>("StringGrid1");
  const std::vector<std::vector<std::string>> rows = {
      {"a", "1", "learned"}, {"", "7", "learned"}, {"", "", ""}, {"", "", "local"}, {"b", "2", ""}, {"late", "9", "1"},
  };
  // Grid rows start at 1, below the captions, while the vector starts at 0, hence r - 1.
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < 3; ++c) grid.SetCells(c, r, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]);
  const std::string stem = ExportDir.File("zanripresult_h_20060102_0905");
  const std::string want =
      "MAC Address; Interface; Status; \r\na; 1; learned; \r\n; 7; learned; \r\n; ; local; \r\nb; 2; ; \r\n";
  // Six rows are filled but the count passed is 5, so "late" in row 6 is left out. Row 3 is wholly
  // empty and skipped, which leaves four lines under the header. The name actually used is
  // returned.
  EXPECT_EQ(WriteBatchListing(grid, 5, stem), stem);
  EXPECT_EQ(ReadFileBytes(stem), want);
  EXPECT_EQ(WriteBatchListing(grid, 5, stem), stem + "_2") << "an earlier listing is kept";
  EXPECT_EQ(ReadFileBytes(stem + "_2"), want);
  // A count of 0 still gives a file, holding the header alone.
  EXPECT_EQ(WriteBatchListing(grid, 0, stem), stem + "_3");
  EXPECT_EQ(ReadFileBytes(stem + "_3"), "MAC Address; Interface; Status; \r\n");
}

TEST_F(Form1Test, FieldPopUpsOfTheRawRows) {
  TFakeAgent agent(fake::TableScript(fake::FdbRecords(FiveEntries())));
  RetrieveFrom(agent.Port());
  QListWidget* list = Find<QListWidget>("ListBox1");
  // The double-click as the list reports it (the handler reads the selection).
  const auto doubleClick = [list] { emit list->doubleClicked(list->currentIndex()); };
  doubleClick();
  EXPECT_EQ(Messages, std::vector<std::string>{}) << "no item selected";

  // Rows count from 0, so this is the fourth entry. Each of its fields comes up in a box of its
  // own.
  list->setCurrentRow(3);
  doubleClick();
  EXPECT_EQ(Messages, (std::vector<std::string>{"0011aabbcc04", "14", "3"}));

  // A value holding commas gives one box more per comma, each extra one empty.
  Form->SNMPTableClient1.ResultRows.Set(3, R"("a,b,c","14","3")");
  Messages.clear();
  doubleClick();
  EXPECT_EQ(Messages, (std::vector<std::string>{"a,b,c", "14", "3", "", ""}));

  // An item past the walk's rows does nothing.
  list->addItem(QStringLiteral("extra"));
  // The walk left rows 0 to 4, so the added item at 5 has no row behind it.
  list->setCurrentRow(5);
  Messages.clear();
  doubleClick();
  EXPECT_EQ(Messages, std::vector<std::string>{});
}

TEST_F(Form1Test, RowListWidgetCatchesUpWhenShown) {
  Find<TMemo>("Memo1")->SetLines({"\"a\xe9\",\"1\",\"3\"", "b"});
  // Index 1 is the second line: "b" must become "c", and the count stays 2.
  Find<TMemo>("Memo1")->SetLine(1, "c");
  Find<TMemo>("Memo1")->hide();
  Find<TMemo>("Memo1")->show();
  // toPlainText reads what the widget itself holds, not the list of lines, so it proves that the
  // text caught up after show(). Byte 0xE9 arrives as its Latin-1 character.
  EXPECT_EQ(Find<TMemo>("Memo1")->toPlainText(), QString::fromLatin1("\"a\xe9\",\"1\",\"3\"\nc"));
  EXPECT_EQ(Find<TMemo>("Memo1")->LineCount(), 2);
}

TEST_F(Form1Test, EndingTheProgram) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    // Reset in every pass, so that the button, the menu command and closing the window must each
    // set it anew.
    App->Terminated = false;
    if (how == 0) Find<QPushButton>("Button1")->click();
    if (how == 1) Find<QAction>("Exit1")->trigger();
    if (how == 2) Form->close();
    EXPECT_TRUE(App->Terminated);
    EXPECT_EQ(Messages, std::vector<std::string>{}) << "no question";
    // Closing hides the window; it is shown again so that the next pass starts from the same
    // state.
    Form->show();
  }
}

}  // namespace
}  // namespace zanrip
