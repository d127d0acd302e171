// The window's figures, on the offscreen platform, with the same classes the
// program uses (TForm1 and its controls under a TApplication whose seams
// answer without a person):
//
//   window_run start        time to the first painted main window
//   window_run fill N       filling N rows of the full result table, shown
//   window_run scale N PORT DIR
//                           the retrieval command against an agent on
//                           127.0.0.1:PORT with pacing off, then its steps one
//                           by one; files go to DIR
// Prints "name value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include "app/application.h"
#include "app/controls.h"
#include "app/form1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run can't distort a figure.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds since measure forked this process, when it did.
double MsSinceProcessStart() {
  // The variable has to hold a CLOCK_MONOTONIC reading in nanoseconds, because a reading of that
  // clock is what it is subtracted from. When it is unset the result is -1, and Start prints that
  // as it is.
  const char* t0 = std::getenv("ZANRIP_BENCH_T0_NS");
  if (t0 == nullptr) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds are joined in 64 bits. At 12 s and 500,000,000 ns this is
  // 12,500,000,000; with a start of 12,400,000,000 the function returns 100 ms.
  const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  return static_cast<double>(ns - std::atoll(t0)) / 1e6;
}

// Messages go to standard error and the run goes on, while an error ends the process with status
// 1, so no figure is printed after a handler has failed.
zanrip::TUiSeams QuietSeams(const std::string& dir) {
  zanrip::TUiSeams seams;
  seams.ShowMessage = [](QWidget*, const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); };
  seams.ShowError = [](QWidget*, const QString&, const QString& text) {
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
    std::exit(1);
  };
  // dir is captured by value because the seam is called long after the parameter's reference has
  // ended.
  seams.ExecuteSaveDialog = [dir](QWidget*, QString& fileName) {
    fileName = QString::fromStdString(dir + "/saved.txt");
    return true;
  };
  // The lowest value that counts as accepted, since OpenAddress reports success above 32.
  seams.OpenAddress = [](const std::string&) { return 33; };
  return seams;
}

// Notes both times when the window's first paint event is about to be delivered, so the work of
// that paint itself is not in the figures. MainStart must be set before the events run.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(QWidget& window) : window_(window) {}
  bool Seen = false;
  double MsFromMain = 0;
  double MsFromStart = 0;
  Clock::time_point MainStart;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // The filter is installed on the application and sees the events of child widgets too, hence
    // the test of the receiver.
    if (!Seen && event->type() == QEvent::Paint && receiver == &window_) {
      Seen = true;
      MsFromMain = MsSince(MainStart);
      MsFromStart = MsSinceProcessStart();
    }
    // False passes the event on to its receiver; true would swallow it and nothing would be
    // painted.
    return false;
  }

 private:
  QWidget& window_;
};

int Start(int argc, char** argv, Clock::time_point mainStart) {
  QApplication qt(argc, argv);
  zanrip::TApplication app(QStringLiteral("zanrip"), QStringList{QStringLiteral("zanrip")}, QuietSeams("/tmp"), false);
  app.ExportFolder = "/tmp/";
  zanrip::TForm1 form(app);
  TFirstPaint probe(form);
  probe.MainStart = mainStart;
  // Installed before show, so that the first paint can't go by unseen.
  qt.installEventFilter(&probe);
  form.show();
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!probe.Seen && Clock::now() < deadline) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!probe.Seen) {
    std::fprintf(stderr, "no paint event within 20 s\n");
    return 1;
  }
  std::printf("first_paint_from_process_start %.3f ms\n", probe.MsFromStart);
  std::printf("first_paint_from_main %.3f ms\n", probe.MsFromMain);
  return 0;
}

// App is declared before Form because the form keeps using it: members are destroyed in reverse
// order, so the form goes first. A QApplication must exist before this is built.
struct TShownWindow {
  TShownWindow(const std::string& dir)
      : App(QStringLiteral("zanrip"), QStringList{QStringLiteral("zanrip")}, QuietSeams(dir), false) {
    App.ExportFolder = dir + "/";
    Form = std::make_unique<zanrip::TForm1>(App);
    Form->show();
    QApplication::processEvents();
  }
  // A control of the window by its object name.
  template <class T>
  T* Find(const char* name) const {
    // The search goes through all descendants and gives null for an unknown name. Callers use the
    // result unchecked, so names must match those given in TForm1::CreateControls.
    return Form->findChild<T*>(QString::fromLatin1(name));
  }

  zanrip::TApplication App;
  std::unique_ptr<zanrip::TForm1> Form;
};

int Fill(int argc, char** argv, int n) {
  QApplication qt(argc, argv);
  TShownWindow w("/tmp");
  zanrip::TStringGrid& grid = *w.Find<zanrip::TStringGrid>("StringGrid1");
  std::vector<double> times;
  for (int round = 0; round < 5; ++round) {
    // Clearing is needed for rounds two to five: SetCell returns early when the text is unchanged,
    // so refilling a full grid would measure almost nothing. It happens before the clock starts.
    zanrip::ClearDataRows(grid);
    QApplication::processEvents();
    const auto start = Clock::now();
    // One row more than n, because grid row 0 is the header.
    grid.SetRowCount(n + 1);
    for (int r = 1; r <= n; ++r) {
      char mac[16];
      // Row 255 gives 001b210000ff. Even eight hex digits would make 14 characters and the
      // terminator, which fit in 16 bytes.
      std::snprintf(mac, sizeof mac, "001b21%06x", static_cast<unsigned>(r));
      grid.SetCells(0, r, mac);
      grid.SetCells(1, r, std::to_string(r % 48 + 1));
      grid.SetCells(2, r, "learned");
    }
    grid.viewport()->repaint();
    times.push_back(MsSince(start));
  }
  std::sort(times.begin(), times.end());
  // The median of five rounds, at index 2 after sorting, so one slow round doesn't move the
  // figure.
  std::printf("grid_fill %.3f ms\n", times[times.size() / 2]);
  return 0;
}

int Scale(int argc, char** argv, int n, const std::string& port, const std::string& dir) {
  QApplication qt(argc, argv);
  TShownWindow w(dir);
  zanrip::TForm1& form = *w.Form;
  w.Find<QLineEdit>("HostEdit")->setText(QStringLiteral("127.0.0.1"));
  zanrip::TSNMPTableClient& client = form.SNMPTableClient1;
  client.Throttle = 0;
  client.Exchanger.TargetPort = port;
  // The walk's share of the command: from its first exchange to its last.
  Clock::time_point firstExchange{};
  Clock::time_point lastExchange{};
  // Wraps the real exchange to time it. The lambda refers to locals of this function, so the
  // client must not walk after they are gone.
  client.Transport = [&](zanrip::TSNMPSend& exchanger) {
    // A zero time point means that no exchange has begun. The first start is kept and the last end
    // is overwritten each time, so the difference includes the gaps between exchanges.
    if (firstExchange == Clock::time_point{}) firstExchange = Clock::now();
    const bool ok = exchanger.Transact();
    lastExchange = Clock::now();
    return ok;
  };

  auto start = Clock::now();
  // click runs the connected handler before it returns, so the time covers the whole command.
  w.Find<QPushButton>("SNMPGetTableButton")->click();
  const double command = MsSince(start);
  const double walk = std::chrono::duration<double, std::milli>(lastExchange - firstExchange).count();
  // A failed or short walk ends here, before any figure is printed.
  if (form.LastGetTableResult() != "Success" || client.ResultRows.Count() != n) {
    std::fprintf(stderr, "walk: %s with %d rows, %d expected\n", form.LastGetTableResult().c_str(),
                 client.ResultRows.Count(), n);
    return 1;
  }
  std::printf("command %.3f ms\nwalk %.3f ms\n", command, walk);

  // The steps again one by one, from the raw rows, through their (hidden)
  // buttons.
  const std::vector<std::string> raw = client.ResultRows.Items();
  auto* memo = w.Find<zanrip::TMemo>("Memo1");
  memo->SetLines(raw);
  start = Clock::now();
  w.Find<QPushButton>("Button3")->click();
  std::printf("clean %.3f ms\n", MsSince(start));
  start = Clock::now();
  w.Find<QPushButton>("Button4")->click();
  std::printf("to_table %.3f ms\n", MsSince(start));
  memo->SetLines(raw);
  start = Clock::now();
  w.Find<QPushButton>("Button2")->click();
  std::printf("export %.3f ms\n", MsSince(start));
  start = Clock::now();
  zanrip::WriteGridListing(*w.Find<zanrip::TStringGrid>("StringGrid1"), dir + "/listing");
  std::printf("listing %.3f ms\n", MsSince(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto mainStart = Clock::now();
  // Must come before QApplication is built, which picks its platform then. The 0 keeps a value
  // already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "start" && argc == 2) return Start(argc, argv, mainStart);
  if (mode == "fill" && argc == 3) return Fill(argc, argv, std::atoi(argv[2]));
  if (mode == "scale" && argc == 5) return Scale(argc, argv, std::atoi(argv[2]), argv[3], argv[4]);
  std::fprintf(stderr, "usage: %s start | fill N | scale N PORT DIR\n", argv[0]);
  return 2;
}
