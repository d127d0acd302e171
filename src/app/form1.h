// TForm1: the main window. Its controls keep their design names, as members
// and as object names (by which whoever drives the window from outside finds
// them); the handlers read and write them directly. Each handler is named
// after its control and event, takes the control that raised it as Sender and
// is connected where its control is created.
//
// The handlers live in files by concern:
//   form1.cpp           construction, ending the program, learned-only
//                       switch, field pop-ups
//   form1_retrieval.cpp SNMPGetTableButtonClick, Retrievetable1Click and the
//                       client's event handlers
//   form1_results.cpp   export (Button2Click), clean (Button3Click), to-table
//                       (Button4Click), Save List (Button6Click)
//   form1_startup.cpp   FormCreate and the batch run
//   form1_links.cpp     About1Click, Producthomepage1Click, Emailtoauthor1Click
//
// Handlers catch nothing: they run under TApplication::Guard, so an error ends
// the handler where it was raised and goes to the default error handler.
#pragma once

#include <string>

#include <QMainWindow>

#include "app/application.h"
#include "app/controls.h"
#include "client/snmp_table_client.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;

namespace zanrip {

class TForm2;

// The result grids' columns (MAC address, interface, status) and the rows
// they have at the least.
inline constexpr int kGridColumns = 3;
inline constexpr int kGridRows = 50;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // Creates the controls with their design settings, then runs FormCreate
  // (which may perform the batch run); an error in FormCreate goes to the
  // default error handler and the creation goes on.
  explicit TForm1(TApplication& app, QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialog the About command shows; set by the program's entry once the
  // dialog exists (none before: the command then shows nothing).
  void SetAboutDialog(TForm2* form2) { Form2 = form2; }
  // Result text of the last GetTable ("Success"/"Failure"; empty before any).
  const std::string& LastGetTableResult() const { return lastGetTableResult_; }

  // The walk engine the window drives; whoever runs the window against an
  // agent of its own (tests, benchmarks) points it there.
  TSNMPTableClient SNMPTableClient1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Handlers, each run by its control's event (see ConnectHandler).
  void SNMPGetTableButtonClick(QObject* Sender);
  void ListBox1DblClick(QObject* Sender);
  void SNMPTableClient1Throttle(QObject* Sender);
  void SNMPTableClient1Timeout(QObject* Sender, const std::string& Host, int Retry);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void Button4Click(QObject* Sender);
  void CheckBox1Click(QObject* Sender);
  void Button6Click(QObject* Sender);
  void Exit1Click(QObject* Sender);
  void Retrievetable1Click(QObject* Sender);
  void About1Click(QObject* Sender);
  void Producthomepage1Click(QObject* Sender);
  void Emailtoauthor1Click(QObject* Sender);

  void CreateControls();
  void CreateMenu();
  void SetTabOrder();
  // Runs handler on each of control's signal as the event loop would: under
  // Application.Guard, so that an error ends the handler and goes to the
  // default error handler, with the control as Sender.
  template <class Control, class Signal>
  void ConnectHandler(Control* control, Signal signal, void (TForm1::*handler)(QObject*)) {
    connect(control, signal, this,
            [this, control, handler] { Application.Guard([&] { (this->*handler)(control); }); });
  }

  TApplication& Application;
  TForm2* Form2 = nullptr;
  std::string lastGetTableResult_;

  // Controls, in declaration order; each carries its name as object name.
  QLineEdit* HostEdit = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* CommunityEdit = nullptr;
  QLabel* Label2 = nullptr;
  QGroupBox* SNMPGetTableGroupBox = nullptr;
  QLabel* Label8 = nullptr;
  QLineEdit* SNMPGetTableOidEdit = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* SNMPGetTableButton = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  QCheckBox* InstancedCheckBox = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  TMemo* Memo1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* Button3 = nullptr;
  TStringGrid* StringGrid1 = nullptr;
  QPushButton* Button4 = nullptr;
  TStringGrid* StringGrid2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  TStringGrid* StringGrid3 = nullptr;
  QPushButton* Button6 = nullptr;
  TSaveDialog SaveDialog1;
  QLineEdit* Edit2 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* Files1 = nullptr;
  QMenu* N1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Retrievetable1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Emailtoauthor1 = nullptr;
  QAction* Producthomepage1 = nullptr;
  QAction* About1 = nullptr;
};

// Empties every data row (row 1 on) of a grid; header and counts stay.
void ClearDataRows(TStringGrid& grid);
// Writes a grid as a grid listing: rows from 0 until the first row whose first
// cell is empty (or the last row); each cell followed by "; ", CR LF. An
// existing file of that name is replaced (Save List).
void WriteGridListing(const TStringGrid& grid, const std::string& fileName);
// The batch run's listing: the header row, then each of rows 1 to rows that
// holds at least one non-empty cell, whatever its MAC cell holds; same line
// format. Replaces nothing: takes fileName or the first free fileName_2,
// fileName_3, ... Returns the name taken.
std::string WriteBatchListing(const TStringGrid& grid, int rows, const std::string& fileName);

}  // namespace zanrip
