// OpenLink of the layout workbook after an update at n = 16384 (Sheet1 filled as the
// analysis fills it, five log rows on Sheet2), on the offscreen platform: the read, the
// models, and the first paint of the active sheet with both its charts (QWidget::grab,
// after the events that showing the view posts). Goal: under 150 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <filesystem>

#include "frontpanel/view/UpdatedLayoutWorkbook.h"
#include "frontpanel/view/WorkbookView.h"

namespace {

using stimresp::frontpanel::view::WorkbookView;

// The updated layout workbook in a temporary folder of its own, removed at exit.
const std::filesystem::path& UpdatedWorkbook() {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("stimresp-view-bench-" + std::to_string(getpid()));
        std::filesystem::path file = path / "layout.xlsx";
        Folder() {
            std::filesystem::create_directories(path);
            stimresp::bench::WriteUpdatedLayoutWorkbook(
                file, 16384, {100.0f, 316.22776f, 1000.0f, 3162.2776f, 10000.0f});
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.file;
}

// The size of the front panel's workbook view is about 313 x 473; the visible
// spreadsheet's window is larger. Both are measured.
void BM_OpenLinkFirstPaint(benchmark::State& state) {
    const std::filesystem::path& file = UpdatedWorkbook();
    WorkbookView view;
    view.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    view.show();
    for (auto _ : state) {
        // Freeing the workbook shown before is CloseLink's part, before the update.
        state.PauseTiming();
        view.CloseLink();
        state.ResumeTiming();
        view.OpenLink(file);
        QApplication::processEvents();
        QPixmap picture = view.grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["tabs"] = view.HasWorkbook() ? 1 : 0;
}
BENCHMARK(BM_OpenLinkFirstPaint)
    ->Args({313, 473})
    ->Args({1200, 800})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parts on their own: the read, and a refresh of the shown workbook (what the visible
// spreadsheet costs per update step), each with its paint.
void BM_ReadOnly(benchmark::State& state) {
    const std::filesystem::path& file = UpdatedWorkbook();
    for (auto _ : state) {
        auto workbook = stimresp::spreadsheet::xlsx::ReadWorkbook(file);
        benchmark::DoNotOptimize(workbook);
    }
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshAndPaint(benchmark::State& state) {
    auto workbook = stimresp::spreadsheet::xlsx::ReadWorkbook(UpdatedWorkbook());
    WorkbookView view;
    view.resize(1200, 800);
    view.show();
    view.ShowWorkbook(*workbook);
    QApplication::processEvents();
    for (auto _ : state) {
        view.Refresh();
        QApplication::processEvents();
        QPixmap picture = view.grab();
        benchmark::DoNotOptimize(picture);
    }
    view.CloseLink();
}
BENCHMARK(BM_RefreshAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The application lives on main's stack: made before the first benchmark and gone before the
// static objects (a static one, destroyed after Qt's own at exit, crashed the program).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
