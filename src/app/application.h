// TApplication: the application object the windows share.
//
// It carries the title (the executable's file name without extension), the
// command-line arguments, the seams through which the windows reach modal
// boxes, the save dialog, the desktop's opener, the clock and the export
// folder, and the default error handler.
//
// HandleException is the application's default error handler: a message box
// with an error icon, OK and Title as caption, showing the error's text with a
// full stop added unless its last character is '.' or sorts before it. In a
// headless run (no display: offscreen or minimal platform) no one can press
// OK, so the text goes to standard error instead, ExitCode becomes 1 and the
// application is told to end.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "results/local_time.h"

class QWidget;

namespace zanrip {

struct TUiSeams {
  // Plain message box: the text and an OK button.
  std::function<void(QWidget* parent, const QString& text)> ShowMessage;
  // Error message box: error icon, OK, caption.
  std::function<void(QWidget* parent, const QString& caption, const QString& text)> ShowError;
  // Save dialog: fileName holds the name offered and receives the chosen one;
  // returns false when cancelled.
  std::function<bool(QWidget* parent, QString& fileName)> ExecuteSaveDialog;
  // Asks the desktop to open an address; above 32 means accepted, otherwise
  // the failure code.
  std::function<int(const std::string& address)> OpenAddress;
};

// The real seams: Qt message boxes, Qt's save dialog (no question before
// replacing a file), the desktop opener (ShellOpen).
TUiSeams DefaultSeams();

// Error text with the full-stop rule applied.
QString ErrorMessageText(const QString& text);

class TApplication {
 public:
  TApplication(QString title, QStringList arguments, TUiSeams seams, bool headless);

  QString Title;
  QStringList Arguments;  // Arguments[0] is the program, then the arguments
  TUiSeams Seams;
  bool Headless;
  // Folder of the export file, with its trailing separator; defaults to the
  // executable's folder.
  std::string ExportFolder;
  std::function<TLocalTime()> Now = NowLocal;
  int ExitCode = 0;
  bool Terminated = false;

  // The n-th command-line argument (1 = first), empty when absent; Latin-1.
  std::string ParamStr(int n) const;
  void HandleException(const std::exception& e);
  // Ends the message loop if it runs; before it runs, main sees Terminated
  // and does not start it.
  void Terminate();

  // Runs a handler as the event loop would: an error ends the handler where it
  // was raised and goes to HandleException.
  template <class F>
  void Guard(F&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
};

// Latin-1 bridges between the window's texts and the system's byte texts.
inline std::string ToText(const QString& s) { return s.toLatin1().toStdString(); }
inline QString FromText(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace zanrip
