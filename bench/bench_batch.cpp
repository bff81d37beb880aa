// Time per plate of tavrell-batch and its split: reading, fitting, calibration, the report's
// two images (painting and PNG encoding apart), the workbook and the analysis file, on
// synthetic CFX plates of 60 and 400 readings; the PNG and zip levels 1-9 measured on the
// report's own content; plates per second of a 200-plate batch and of the real 96- and
// 384-well CFX plates, by default and at --jobs 1; and the desktop's Export Results on the
// example plate.
#include <QGuiApplication>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "batch/batch.hpp"
#include "engine/safe_save.hpp"
#include "render/chart_render.hpp"
#include "render/png_image.hpp"
#include "render/report.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "storage/stored_file.hpp"

namespace {

namespace fs = std::filesystem;
using tavrell::FitterProgram;

std::string example(const char* name) {
    return std::string(TAVRELL_EXAMPLES) + "/" + name;
}

fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "tavrell-bench-batch";
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Known amounts of the example calibration: wells A1-F2, 2 to 12 pmol.
double calibration_amount(int row, int column) {
    return column <= 2 && row < 6 ? 2.0 * (row + 1) : 0.0;
}

// A CFX export of 96 wells with this many readings, 30 s apart: double exponential rises with
// a fast phase proportional to the amount (calibration wells) or varied (samples), and a
// little deterministic noise.
std::string synthetic_cfx(int readings) {
    fs::path path = scratch() / ("cfx_" + std::to_string(readings) + ".xlsx");
    if (fs::exists(path))
        return path.string();
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "FAM");
    worksheet_write_string(sheet, 0, 1, "Cycle", nullptr);
    std::uint32_t noise = 12345;
    for (int well = 0; well < 96; ++well) {
        int row = well / 12, column = well % 12 + 1;
        std::string key = std::string(1, static_cast<char>('A' + row)) + std::to_string(column);
        auto col = static_cast<lxw_col_t>(2 + well);
        worksheet_write_string(sheet, 0, col, key.c_str(), nullptr);
        double amount = calibration_amount(row, column);
        double a1 = amount > 0 ? 150.0 * amount + 20.0 : 200.0 + 17.0 * well;
        double k1 = 0.004 + 0.0004 * (well % 5);
        double a2 = 300.0 + 10.0 * (well % 7);
        double k2 = 0.0004;
        double y0 = 600.0 + a1 + a2 + well;
        for (int c = 0; c < readings; ++c) {
            double t = 30.0 * c;
            noise = noise * 1664525u + 1013904223u;
            double jitter = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 4.0;
            double y = y0 - a1 * std::exp(-k1 * t) - a2 * std::exp(-k2 * t) + jitter;
            worksheet_write_number(sheet, static_cast<lxw_row_t>(1 + c), col, y, nullptr);
            if (well == 0)
                worksheet_write_number(sheet, static_cast<lxw_row_t>(1 + c), 1, c + 1, nullptr);
        }
    }
    workbook_close(book);
    return path.string();
}

void read_plate(FitterProgram& p, const std::string& path) {
    p.process_data_CFX(p.filereader_CFX(path), "30");
}

void fit_plate(FitterProgram& p) {
    p.fitting_threads = 1;  // as in a batch at all cores: one plate per core
    p.curve_analysis();
    p.double_fitting();
}

void calibrate_plate(FitterProgram& p) {
    p.calib_all =
        tavrell::read_calibration_text(tavrell::read_stored_file(example("calibration.calib")));
    p.calib_calc();
}

// A plate analysed up to the report, once per reading count.
const FitterProgram& analysed(int readings) {
    static std::map<int, std::unique_ptr<FitterProgram>> plates;
    auto& p = plates[readings];
    if (!p) {
        p = std::make_unique<FitterProgram>();
        read_plate(*p, synthetic_cfx(readings));
        fit_plate(*p);
        calibrate_plate(*p);
    }
    return *p;
}

tavrell::Panel curves_panel(const FitterProgram& p) {
    tavrell::Figure curves(1);
    for (const auto& entry : p.double_fitted)
        p.draw_curve(curves.panels[0], entry.first);
    return curves.panels[0];
}

// ---- The split of one plate -----------------------------------------------------------------

void BM_Reading(benchmark::State& state) {
    std::string path = synthetic_cfx(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FitterProgram p;
        read_plate(p, path);
    }
}
BENCHMARK(BM_Reading)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fitting(benchmark::State& state) {
    FitterProgram read;
    read_plate(read, synthetic_cfx(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        FitterProgram p;
        p.state() = read.state();
        fit_plate(p);
    }
}
BENCHMARK(BM_Fitting)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Calibration(benchmark::State& state) {
    const FitterProgram& done = analysed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FitterProgram p;
        p.state() = done.state();
        calibrate_plate(p);
    }
}
BENCHMARK(BM_Calibration)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both images: drawing the panels, painting them and encoding the PNGs.
void BM_Images(benchmark::State& state) {
    const FitterProgram& p = analysed(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrell::report_images(p));
}
BENCHMARK(BM_Images)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// Painting the fitted-curves image alone, the larger of the two.
void BM_CurvesImagePainting(benchmark::State& state) {
    tavrell::Panel panel = curves_panel(analysed(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrell::render_panel_image(panel));
}
BENCHMARK(BM_CurvesImagePainting)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fitted-curves image of 60 readings encoded at each zlib level.
void BM_PngLevel(benchmark::State& state) {
    QImage image = tavrell::render_panel_image(curves_panel(analysed(60)));
    QByteArray png;
    for (auto _ : state)
        png = tavrell::png_bytes(image, static_cast<int>(state.range(0)));
    state.counters["KB"] = static_cast<double>(png.size()) / 1000.0;
}
BENCHMARK(BM_PngLevel)->DenseRange(1, 9)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole report of 60 readings with its images at each zlib level: the images' encoding
// and the workbook's zip, which deflates them once more, balanced.
void BM_ReportAtPngLevel(benchmark::State& state) {
    const FitterProgram& p = analysed(60);
    std::string path = (scratch() / "level.xlsx").string();
    for (auto _ : state)
        tavrell::write_report(p, tavrell::report_images(p, static_cast<int>(state.range(0))), path);
    state.counters["KB"] = static_cast<double>(fs::file_size(path)) / 1000.0;
}
BENCHMARK(BM_ReportAtPngLevel)->DenseRange(1, 9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Workbook(benchmark::State& state) {
    const FitterProgram& p = analysed(static_cast<int>(state.range(0)));
    tavrell::ReportImages images = tavrell::report_images(p);
    std::string path = (scratch() / "workbook.xlsx").string();
    for (auto _ : state)
        tavrell::write_report(p, images, path);
    state.counters["KB"] = static_cast<double>(fs::file_size(path)) / 1000.0;
}
BENCHMARK(BM_Workbook)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The workbook's parts (60 readings) zipped at each level, the PNG images stored as they are:
// what a choice of level would cost and save. The report's writer zips at zlib's default, 6.
void BM_WorkbookZipLevel(benchmark::State& state) {
    const FitterProgram& p = analysed(60);
    std::string written = (scratch() / "zip_source.xlsx").string();
    tavrell::write_report(p, tavrell::report_images(p), written);
    std::vector<std::pair<std::string, std::string>> parts;
    zip_t* source = zip_open(written.c_str(), ZIP_RDONLY, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(source, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(source, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(source, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        parts.emplace_back(st.name, std::move(bytes));
    }
    zip_close(source);
    std::string target = (scratch() / "zip_level.xlsx").string();
    for (auto _ : state) {
        fs::remove(target);
        zip_t* out = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        for (const auto& [name, bytes] : parts) {
            zip_source_t* src = zip_source_buffer(out, bytes.data(), bytes.size(), 0);
            zip_int64_t index = zip_file_add(out, name.c_str(), src, ZIP_FL_OVERWRITE);
            bool image = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
            zip_set_file_compression(out, static_cast<zip_uint64_t>(index),
                                     image ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(state.range(0)));
        }
        zip_close(out);
    }
    state.counters["KB"] = static_cast<double>(fs::file_size(target)) / 1000.0;
}
BENCHMARK(BM_WorkbookZipLevel)->DenseRange(1, 9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalysisFile(benchmark::State& state) {
    const FitterProgram& p = analysed(static_cast<int>(state.range(0)));
    std::string path = (scratch() / "plate.dntp").string();
    for (auto _ : state)
        tavrell::save_text(path, tavrell::analysis_text(p.state()));
}
BENCHMARK(BM_AnalysisFile)->Arg(60)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The desktop's Export Results on the example CFX plate, analysed as the desktop does.
void BM_ExportResults(benchmark::State& state) {
    FitterProgram p;
    read_plate(p, example("cfx_plate.xlsx"));
    p.curve_analysis();
    p.double_fitting();
    calibrate_plate(p);
    std::string path = (scratch() / "export.xlsx").string();
    for (auto _ : state)
        p.export_to_Excel(path);
}
BENCHMARK(BM_ExportResults)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Whole batches --------------------------------------------------------------------------

// Copies of an export as the inputs of one batch: plate1000.xlsx, plate1001.xlsx, ...
std::vector<std::string> copies_of(const std::string& source, const std::string& folder,
                                   int copies) {
    fs::path inputs = scratch() / folder;
    fs::create_directories(inputs);
    std::vector<std::string> paths;
    for (int i = 0; i < copies; ++i) {
        fs::path path = inputs / ("plate" + std::to_string(1000 + i) + ".xlsx");
        if (!fs::exists(path))
            fs::copy_file(source, path);
        paths.push_back(path.string());
    }
    return paths;
}

// One batch over the exports, with --jobs as given (0: the default); plates per second.
void run_whole_batch(benchmark::State& state, std::vector<std::string> args,
                     const std::vector<std::string>& exports, int jobs) {
    args.insert(args.end(), {"--cycle-length", "30", "--output", (scratch() / "outputs").string()});
    if (jobs)
        args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    args.insert(args.end(), exports.begin(), exports.end());
    const tavrell::batch::Options options = tavrell::batch::parse_arguments(args);
    for (auto _ : state) {
        std::ostringstream out, err;
        if (tavrell::batch::run_batch(args, out, err) != tavrell::batch::kExitSuccess)
            state.SkipWithError(err.str().c_str());
    }
    state.counters["jobs"] = options.jobs;
    state.counters["fitting_threads"] = options.fitting_threads;
    state.counters["plates_per_s"] = benchmark::Counter(
        static_cast<double>(exports.size() * state.iterations()), benchmark::Counter::kIsRate);
}

// 200 plates of 60 readings in one call, at --jobs 1 and by default (argument 0).
void BM_Batch200Plates(benchmark::State& state) {
    run_whole_batch(state, {"--calibration", example("calibration.calib")},
                    copies_of(synthetic_cfx(60), "inputs", 200), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Batch200Plates)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The real CFX exports (96 and 384 wells, 48 readings, wells up to 436,362 model evaluations):
// one plate alone, and 16 copies in one batch, at --jobs 1 and by default (0). Arguments:
// wells, copies, jobs.
void BM_BatchRealPlates(benchmark::State& state) {
    const std::string name = state.range(0) == 384 ? "cfx_wgatool_mda384_backslashzip.xlsx"
                                                   : "cfx_wgatool_lmd96_backslashzip.xlsx";
    const fs::path source = fs::path(TAVRELL_REALDATA) / name;
    if (!fs::exists(source)) {
        state.SkipWithError("the real exports are not in ../shared/realdata");
        return;
    }
    const int copies = static_cast<int>(state.range(1));
    run_whole_batch(state, {},
                    copies_of(source.string(), "real" + std::to_string(state.range(0)), copies),
                    static_cast<int>(state.range(2)));
}
BENCHMARK(BM_BatchRealPlates)
    ->ArgsProduct({{96, 384}, {1, 16}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the report's charts need no display
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(scratch());
    return 0;
}
