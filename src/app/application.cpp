#include "app/application.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "shell/shell_open.h"

namespace zanrip {

namespace {

// The executable's folder as the file system's bytes, with its trailing '/'.
// A UTF-8 folder name must not go through the Latin-1 bridge of the window's
// texts, and one that is not UTF-8 at all does not survive Qt's decoding
// (applicationDirPath then comes back empty and the export would land in the
// working directory): the kernel's link to the executable holds the bytes.
std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
    path.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  const QString dir = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
  std::string folder = QFile::encodeName(dir.isEmpty() ? QStringLiteral(".") : dir).toStdString();
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

QString ErrorMessageText(const QString& text) {
  // A full stop is added only after a last character that sorts after '.';
  // an empty text stays empty.
  if (text.isEmpty() || text.back() <= QChar(u'.')) return text;
  return text + u'.';
}

TUiSeams DefaultSeams() {
  TUiSeams seams;
  seams.ShowMessage = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
  };
  seams.ShowError = [](QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  seams.ExecuteSaveDialog = [](QWidget* parent, QString& fileName) {
    // No filter, no default suffix, no initial folder beyond the name offered,
    // and no question before an existing file is replaced.
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), fileName, QString(), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return false;
    fileName = chosen;
    return true;
  };
  seams.OpenAddress = [](const std::string& address) { return ShellOpen(address); };
  return seams;
}

TApplication::TApplication(QString title, QStringList arguments, TUiSeams seams, bool headless)
    : Title(std::move(title)), Arguments(std::move(arguments)), Seams(std::move(seams)), Headless(headless) {
  ExportFolder = ExecutableFolder();
}

std::string TApplication::ParamStr(int n) const {
  if (n < 0 || n >= Arguments.size()) return std::string();
  return ToText(Arguments[n]);
}

void TApplication::HandleException(const std::exception& e) {
  const QString text = ErrorMessageText(QString::fromLatin1(e.what()));
  if (Headless) {
    // Nobody can press OK without a display: report on standard error and end
    // the program with a failure code.
    std::fprintf(stderr, "%s: %s\n", Title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
    ExitCode = 1;
    Terminate();
    return;
  }
  if (Seams.ShowError) Seams.ShowError(nullptr, Title, text);
}

void TApplication::Terminate() {
  Terminated = true;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(ExitCode);
}

}  // namespace zanrip
