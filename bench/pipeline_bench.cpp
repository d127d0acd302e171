// The window's work after a walk, on a shown (offscreen) window:
// - BM_Pipeline: the export step (clean, to-table, export file, search) on
//   N raw rows, as the retrieval command runs it;
// - BM_GridFill: writing N rows of three cells into a shown grid;
// - BM_ClearGrids: emptying three filled grids, the retrieval's first steps.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/form1.h"

namespace {

using zanrip::TForm1;

// Each row depends on i alone, so every run gets the same data. The odd multiplier wraps modulo
// 2^32 without repeating a value, so addresses stay distinct but scattered: i = 0 gives
// "001100000000","1","4" and i = 1 gives "00119e3779b1","2","3".
std::vector<std::string> RawRows(int n) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(n));
  char buf[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "\"0011%08x\",\"%d\",\"%d\"", static_cast<unsigned>(i) * 2654435761u, i % 48 + 1,
                  i % 3 == 0 ? 4 : 3);
    rows.emplace_back(buf);
  }
  return rows;
}

// Members are destroyed in reverse order: Form goes before the App it was built on, and the export
// folder is deleted last. A QApplication must already exist, since the constructor makes and shows
// a window.
struct TWindow {
  TWindow() : App(QStringLiteral("zanrip"), QStringList{QStringLiteral("zanrip")}, zanrip::TUiSeams{}, false) {
    App.ExportFolder = zanrip::ToText(ExportDir.path()) + "/";
    Form = std::make_unique<TForm1>(App);
    Form->show();
    // Handles the pending show events here, ahead of any timed loop.
    QApplication::processEvents();
  }
  // The window's controls by their object names.
  template <class T>
  T* Find(const char* name) const {
    // Null unless a child has both this object name and type T, so the names must follow the
    // form's.
    return Form->findChild<T*>(QString::fromLatin1(name));
  }
  std::vector<zanrip::TStringGrid*> Grids() const {
    return {Find<zanrip::TStringGrid>("StringGrid1"), Find<zanrip::TStringGrid>("StringGrid2"),
            Find<zanrip::TStringGrid>("StringGrid3")};
  }

  QTemporaryDir ExportDir;
  zanrip::TApplication App;
  std::unique_ptr<TForm1> Form;
};

void BM_Pipeline(benchmark::State& state) {
  TWindow w;
  const std::vector<std::string> raw = RawRows(static_cast<int>(state.range(0)));
  w.Find<QLineEdit>("Edit1")->setText(QStringLiteral("aB"));
  auto* memo = w.Find<zanrip::TMemo>("Memo1");
  // The export button runs the clean, to-table and export steps in turn.
  auto* exportButton = w.Find<QPushButton>("Button2");
  for (auto _ : state) {
    // Every pass starts from cleared grids and the same raw rows, restored while the clock is
    // stopped.
    state.PauseTiming();
    for (zanrip::TStringGrid* grid : w.Grids()) zanrip::ClearDataRows(*grid);
    memo->SetLines(raw);
    state.ResumeTiming();
    exportButton->click();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["search_rows"] = 0;
  const zanrip::TStringGrid& search = *w.Find<zanrip::TStringGrid>("StringGrid2");
  // Runs after the loop, so it shows the last pass only. Counting stops at the first empty cell of
  // column 0: rows 1 to 3 filled and row 4 empty give 3.
  for (int r = 1; r < search.RowCount() && !search.Cells(0, r).empty(); ++r) state.counters["search_rows"] += 1;
}
BENCHMARK(BM_Pipeline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridFill(benchmark::State& state) {
  TWindow w;
  const int n = static_cast<int>(state.range(0));
  zanrip::TStringGrid& grid = *w.Find<zanrip::TStringGrid>("StringGrid3");
  grid.SetRowCount(n + 1);
  const std::string mac = "0011aabbccdd";
  for (auto _ : state) {
    state.PauseTiming();
    zanrip::ClearDataRows(grid);
    state.ResumeTiming();
    for (int r = 1; r <= n; ++r) {
      grid.SetCells(0, r, mac);
      grid.SetCells(1, r, std::to_string(r % 48));
      grid.SetCells(2, r, "learned");
    }
  }
  // Items are rows, not cells: 10,000 items stand for 30,000 SetCells calls.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GridFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearGrids(benchmark::State& state) {
  TWindow w;
  const std::vector<std::string> raw = RawRows(static_cast<int>(state.range(0)));
  w.Find<QCheckBox>("CheckBox1")->setChecked(false);
  // Every address from RawRows begins with 0011, so this text occurs in each row.
  w.Find<QLineEdit>("Edit1")->setText(QStringLiteral("0011"));
  auto* memo = w.Find<zanrip::TMemo>("Memo1");
  auto* exportButton = w.Find<QPushButton>("Button2");
  for (auto _ : state) {
    state.PauseTiming();
    // The grids need no clearing before the refill: the timed part of the previous pass did it,
    // and the first pass has a new window.
    memo->SetLines(raw);
    exportButton->click();
    state.ResumeTiming();
    for (zanrip::TStringGrid* grid : w.Grids()) zanrip::ClearDataRows(*grid);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClearGrids)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed. A value already
  // in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // QApplication has taken its own options out of argv and Initialize removes the benchmark ones,
  // so anything left after the program name is unknown and ends the run with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
