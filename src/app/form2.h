// TForm2: the About dialog. Created hidden at start-up, shown modally by the
// main window's About1Click; closed only by its "&Close" button (no title-bar
// buttons, Escape does nothing). Centred over the main window the first time,
// then reopened where it was left.
#pragma once

#include <QDialog>

#include "app/application.h"

class QFrame;
class QPushButton;
class QTextEdit;

namespace zanrip {

class TWebLabel;

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  TForm2(TApplication& app, QWidget* mainWindow);

  // Shows the dialog modally; returns when it has been closed.
  void ShowModal();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void Button1Click(QObject* Sender);

  TApplication& Application;
  // Controls; each carries its name as object name.
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QTextEdit* RichEdit1 = nullptr;
  TWebLabel* WebLabel1 = nullptr;
  TWebLabel* WebLabel2 = nullptr;
  TWebLabel* WebLabel3 = nullptr;
  QWidget* mainWindow_;
  bool shownOnce_ = false;
};

// The About text, one entry per line.
QStringList AboutTextLines();

}  // namespace zanrip
