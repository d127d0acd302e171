// The program's entry: socket start-up, the application object, the main
// window (whose creation may run the batch run), the About dialog, the loop.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include "app/application.h"
#include "app/form1.h"
#include "app/form2.h"
#include "snmp/udp_socket.h"

namespace {

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool IsBatchRun(const QStringList& arguments) {
  return arguments.size() > 2 && !arguments[1].isEmpty() && !arguments[2].isEmpty();
}

// Without a display, standard error carries the batch run's report, which a
// scheduler reads; Qt's own notices (a missing XDG_RUNTIME_DIR, say) would
// read as failures there. Only its critical and fatal messages pass.
void HeadlessMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool HeadlessPlatformRequested() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  return platform.startsWith("offscreen") || platform.startsWith("minimal");
}

struct TSocketLayer {
  TSocketLayer() { zanrip::SocketStartup(); }
  ~TSocketLayer() { zanrip::SocketCleanup(); }
  TSocketLayer(const TSocketLayer&) = delete;
  TSocketLayer& operator=(const TSocketLayer&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<TSocketLayer> sockets;
  try {
    sockets.emplace();
  } catch (const zanrip::ESocketError& e) {
    std::fprintf(stderr, "zanrip: %s\n", e.what());
    return 1;
  }

  // A scheduler on a machine without a display still gets its batch run, on
  // Qt's offscreen platform.
  if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY") && !EnvSet("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // A host or community text must reach the batch run byte for byte
  // (Latin-1 keeps every byte).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLatin1(argv[i]));

  if (HeadlessPlatformRequested()) qInstallMessageHandler(HeadlessMessages);
  // Qt sees the program name alone: the arguments are the batch run's, and a
  // host or community such as "-platform" must not be taken as Qt's option.
  char fallbackName[] = "zanrip";
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
  QApplication qapp(qtArgc, qtArgv);
  QGuiApplication::setDesktopFileName(QStringLiteral("zanrip"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zanrip")));
  const QString platform = QGuiApplication::platformName();
  const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
  const QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

  // Without a display only the batch run makes sense; an invisible window
  // would wait forever for a user who cannot see it.
  if (headless && !IsBatchRun(arguments)) {
    std::fprintf(stderr,
                 "%s: no display available; the window needs one.\n"
                 "Without a display only the batch mode runs: %s <host> <community>\n",
                 title.toLocal8Bit().constData(), title.toLocal8Bit().constData());
    return 1;
  }

  zanrip::TApplication app(title, arguments, zanrip::DefaultSeams(), headless);
  zanrip::TForm1 form1(app);
  if (!(app.Terminated && headless)) form1.show();
  zanrip::TForm2 form2(app, &form1);
  form1.SetAboutDialog(&form2);
  if (app.Terminated) return app.ExitCode;
  return qapp.exec();
}
