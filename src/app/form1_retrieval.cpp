// The retrieval command and the client's progress texts.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "app/form1.h"

namespace zanrip {

void TForm1::SNMPGetTableButtonClick(QObject* Sender) {
  ClearDataRows(*StringGrid1);
  ClearDataRows(*StringGrid2);
  ClearDataRows(*StringGrid3);
  Memo1->ClearLines();
  StatusBar1->SetSimpleText(QString());
  // A run that failed while busy left its hour-glass in place; do not stack another.
  if (QApplication::overrideCursor() == nullptr) QApplication::setOverrideCursor(Qt::WaitCursor);
  // Disabling the focused button would pass the focus on to the next
  // control (the learned-only box), where a Space after the walk flips it.
  const QPointer<QWidget> hadFocus = focusWidget();
  SNMPGetTableButton->setEnabled(false);
  // The thread blocks in the walk next and paints nothing by itself: show the
  // disabled button (and with it the hour-glass) now.
  SNMPGetTableButton->repaint();
  SNMPTableClient1.Community = ToText(CommunityEdit->text());
  SNMPTableClient1.SetHost(ToText(HostEdit->text()));
  const bool instanced = InstancedCheckBox->isChecked();
  lastGetTableResult_ = SNMPTableClient1.GetTable(ToText(SNMPGetTableOidEdit->text()), instanced);

  ListBox1->clear();
  QStringList items;
  items.reserve(SNMPTableClient1.ResultRows.Count());
  for (const std::string& row : SNMPTableClient1.ResultRows) items.append(FromText(row));
  ListBox1->addItems(items);
  Memo1->SetLines(SNMPTableClient1.ResultRows.Items());

  SNMPGetTableButton->setEnabled(true);
  if (hadFocus != nullptr) hadFocus->setFocus();
  // Also takes away the hour-glass of an earlier run that failed while busy.
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  Button2Click(Sender);
}

void TForm1::Retrievetable1Click(QObject* Sender) { SNMPGetTableButtonClick(Sender); }

void TForm1::SNMPTableClient1Throttle(QObject*) { StatusBar1->SetSimpleText(QStringLiteral("SNMP Throttle")); }

void TForm1::SNMPTableClient1Timeout(QObject*, const std::string& Host, int) {
  StatusBar1->SetSimpleText(QStringLiteral("SNMP Timeout (") + FromText(Host) + QStringLiteral(")"));
}

}  // namespace zanrip
