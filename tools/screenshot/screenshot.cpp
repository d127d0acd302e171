// Renders the main window to PNG files for a look by eye: empty, after a
// retrieval of a few rows from an in-process fake agent with the learned-only
// box ticked, the same with the box unticked and a search text, and the About
// dialog.
// Usage: zanrip-screenshot OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/application.h"
#include "app/form1.h"
#include "app/form2.h"
#include "fakeagent/fake_agent.h"

namespace {

bool Save(QWidget& window, const QString& path) {
  QApplication::processEvents();
  const bool saved = window.grab().save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

std::string Mac(const char* hex) {
  std::string bytes;
  for (int i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zanrip-screenshot OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir exportDir;
  zanrip::TApplication app(QStringLiteral("zanrip"), QStringList{QStringLiteral("zanrip")}, zanrip::DefaultSeams(),
                           false);
  app.ExportFolder = zanrip::ToText(exportDir.path()) + "/";
  zanrip::TForm1 form(app);
  form.show();
  bool ok = Save(form, out.filePath(QStringLiteral("window-empty.png")));

  zanrip::fake::TFakeAgent agent(zanrip::fake::TableScript(zanrip::fake::FdbRecords({
      {Mac("0011aabbcc01"), 1, 3},
      {Mac("0011aabbcc02"), 2, 4},
      {Mac("001a2b3c4d5e"), 12, 3},
      {Mac("00e0fe123456"), 24, 3},
      {Mac("ffffffffffff"), 0, 4},
  })));
  form.findChild<QLineEdit*>(QStringLiteral("HostEdit"))->setText(QStringLiteral("127.0.0.1"));
  form.SNMPTableClient1.Exchanger.TargetPort = agent.PortText();
  form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("0011"));
  auto* retrieve = form.findChild<QPushButton*>(QStringLiteral("SNMPGetTableButton"));
  retrieve->click();
  ok = Save(form, out.filePath(QStringLiteral("window-learned.png"))) && ok;

  form.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(false);
  retrieve->click();
  ok = Save(form, out.filePath(QStringLiteral("window-full.png"))) && ok;

  // Shown without its modal loop, which would wait for a click.
  zanrip::TForm2 about(app, &form);
  about.show();
  ok = Save(about, out.filePath(QStringLiteral("about.png"))) && ok;
  return ok ? 0 : 1;
}
