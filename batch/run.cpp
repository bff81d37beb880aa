// The batch run: each plate is analysed and its report and analysis file written on a worker
// thread, N plates at once; the main thread reports the plates and builds the summary in the
// order they were given. Each plate's outputs depend only on the plate, so they do not depend
// on the number of jobs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "batch/batch.hpp"
#include "engine/calibration_line.hpp"
#include "engine/number_text.hpp"
#include "engine/safe_save.hpp"
#include "render/report.hpp"
#include "storage/analysis_file.hpp"
#include "storage/calibration_file.hpp"
#include "storage/rdml_file.hpp"
#include "storage/stored_file.hpp"
#include "tavrell_version.hpp"

namespace tavrell::batch {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tavrell-batch: ";

void append_item(std::string& list, const std::string& item, const char* separator) {
    if (!list.empty())
        list += separator;
    list += item;
}

// A message on one line: each further line of an engine message becomes a sentence of its
// own ("... sheet. Please reexport ..."), ending the line before it with a full stop where
// it has no closing mark.
std::string one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty() && std::string_view(".!?:;").find(line.back()) == std::string_view::npos)
            line += '.';
        line += ' ';
    }
    return line;
}

// A link in the output folder would send an output anywhere on the disk: the batch writes
// its outputs only as files of their own.
void refuse_link(const std::string& path) {
    std::error_code ignored;
    if (fs::is_symlink(path, ignored))
        throw Failure("it is a symbolic link, and the batch writes no output through a link");
}

// What came of writing one plate's outputs: the paths written, and why the others were not.
struct PlateOutputs {
    std::string written;
    std::string problems;
};

// "segments 30 s × 20 cycles, 60 s": the QuantStudio/StepOne rows as given, or the one
// cycle length.
std::string segments_text(const Options& o) {
    return o.segments.empty() ? cycle_length_timing(o.cycle_length) : segments_timing(o.segments);
}

// The plate's exports with the timing of their readings, as the report names them.
std::vector<ReportSource> report_sources(const Options& o, const PlateInput& plate, Layout layout) {
    std::vector<ReportSource> sources;
    for (const PlateFile& file : plate.files) {
        const std::string& seconds = file.cycle_length.empty() ? o.cycle_length : file.cycle_length;
        sources.push_back({file.path, layout->timing == TimingKind::Segments
                                          ? segments_text(o)
                                          : cycle_length_timing(seconds)});
    }
    return sources;
}

// The analysis file, then the report; each is written even when the other fails. A link
// planted in the folder at any moment is never followed: the saves refuse it.
PlateOutputs write_outputs(const Options& options, const PlateInput& plate,
                           const PlateAnalysis& analysis) {
    const LinksRefused no_links;
    const FitterProgram& p = *analysis.program;
    PlateOutputs outputs;
    auto attempt = [&](const std::string& path, auto&& write) {
        try {
            refuse_link(path);
            write(path);
            append_item(outputs.written, path, ", ");
        } catch (const std::exception& e) {
            append_item(outputs.problems, path + " not written: " + e.what(), "; ");
        }
    };
    attempt(analysis_file_path(options, plate), [&](const std::string& path) {
        save_pieces(path, [&](const PutPiece& put) { write_analysis_text(p.state(), put); });
    });
    attempt(report_path(options, plate), [&](const std::string& path) {
        export_report(p, path, report_sources(options, plate, analysis.layout));
    });
    if (options.export_rdml)
        attempt(rdml_path(options, plate),
                [&](const std::string& path) { save_rdml_file(path, p.state()); });
    outputs.problems = one_line(outputs.problems);
    return outputs;
}

// One plate done: its analysis and, when it was analysed, its outputs.
struct PlateDone {
    PlateAnalysis analysis;
    PlateOutputs outputs;
};

// Analyses the plates and writes their outputs on a number of threads; take(i) waits for
// plate i. The workers keep at most a few plates ahead of the ones taken, so a long run does
// not hold every plate.
class PlateWorkers {
  public:
    PlateWorkers(const Options& options, const std::optional<OrderedMap<Number>>& calibration)
        : options_(options), calibration_(calibration), done_(options.plates.size()) {
        unsigned count = std::min<std::size_t>(options.jobs, options.plates.size());
        lookahead_ = 2 * count;
        for (unsigned t = 0; t < count; ++t)
            threads_.emplace_back([this] { work(); });
    }
    ~PlateWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    PlateWorkers(const PlateWorkers&) = delete;
    PlateWorkers& operator=(const PlateWorkers&) = delete;

    PlateDone take(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[i].has_value(); });
        PlateDone done = std::move(*done_[i]);
        done_[i].reset();
        ++taken_;
        changed_.notify_all();
        return done;
    }

  private:
    void work() {
        for (std::size_t i = next_++; i < done_.size(); i = next_++) {
            if (!wait_for_room(i))
                return;
            const PlateInput& plate = options_.plates[i];
            PlateDone done{analyse_plate(plate, options_, calibration_), {}};
            if (done.analysis.program)
                done.outputs = write_outputs(options_, plate, done.analysis);
            std::lock_guard lock(mutex_);
            done_[i] = std::move(done);
            changed_.notify_all();
        }
    }

    // False when the run stops before plate i may start.
    bool wait_for_room(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || i < taken_ + lookahead_; });
        return !stop_;
    }

    const Options& options_;
    const std::optional<OrderedMap<Number>>& calibration_;
    std::vector<std::optional<PlateDone>> done_;
    std::atomic<std::size_t> next_{0};
    std::size_t taken_ = 0;
    std::size_t lookahead_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

std::optional<OrderedMap<Number>> read_calibration(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    try {
        return read_calibration_text(read_stored_file(path));
    } catch (const std::exception& e) {
        throw Failure("The calibration setup file " + path + " cannot be used: " + e.what());
    }
}

void make_output_folder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
        throw Failure("The output folder " + folder + " cannot be created" +
                      (error ? ": " + error.message() : ""));
}

// "0.4 s", "12 s", "3 min 05 s".
std::string duration_text(double seconds) {
    if (seconds < 60)
        return fixed_text(seconds, seconds < 10 ? 1 : 0) + " s";
    const auto whole = static_cast<long long>(seconds);
    const std::string rest = std::to_string(whole % 60);
    return std::to_string(whole / 60) + " min " + (rest.size() < 2 ? "0" : "") + rest + " s";
}

// One batch at a time writes into an output folder: two runs would leave plates whose report
// and analysis file come from different runs. The lock is flock on the folder itself, held
// while the run lasts and given up by the system when the run ends however it ends; no lock
// file is left in the user's folder.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0)
            throw Failure("The output folder " + folder +
                          " cannot be locked for this run: " + std::strerror(errno));
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            close(fd_);
            throw Failure("Another tavrell-batch run is writing into the output folder " + folder +
                          "; give another folder with --output, or wait until that run ends");
        }
    }
    ~FolderLock() { close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

class Batch {
  public:
    Batch(const Options& options, std::ostream& out, std::ostream& err, Progress progress)
        : options_(options), out_(out), err_(err), progress_(progress) {}

    int run() {
        std::optional<OrderedMap<Number>> calibration;
        std::optional<FolderLock> lock;
        try {
            calibration = read_calibration(options_.calibration);
            make_output_folder(options_.output);
            lock.emplace(options_.output);
        } catch (const std::exception& e) {
            err_ << kProgram << one_line(e.what()) << '\n';
            return kExitPlateFailed;
        }
        std::string summary = summary_header();
        start_ = std::chrono::steady_clock::now();
        {
            PlateWorkers workers(options_, calibration);
            for (std::size_t i = 0; i < options_.plates.size(); ++i)
                summary += finish_plate(i, workers.take(i));
        }
        if (progress_ == Progress::TerminalLine)
            err_ << '\n';
        write_summary(summary);
        return failed_ ? kExitPlateFailed : kExitSuccess;
    }

  private:
    // Shows the plate's progress and returns its summary rows.
    std::string finish_plate(std::size_t i, const PlateDone& done) {
        const PlateAnalysis& analysis = done.analysis;
        const bool failed = analysis.failed() || !done.outputs.problems.empty();
        const bool warned = analysis.program && !calibration_warnings(*analysis.program).empty();
        failed_ += failed;
        show_progress(i, plate_line(i, done), failed || warned);
        return summary_rows(options_.plates[i].name, analysis);
    }

    // "[2/3] NAME (cfx): 96 wells fitted, ...; wrote ...", or why the plate was not analysed.
    std::string plate_line(std::size_t i, const PlateDone& done) const {
        const PlateAnalysis& analysis = done.analysis;
        std::ostringstream line;
        line << '[' << i + 1 << '/' << options_.plates.size() << "] " << options_.plates[i].name;
        if (!analysis.program) {
            line << ": not analysed: " << one_line(analysis.failure);
            return line.str();
        }
        line << " (" << layout_option_name(analysis.layout)
             << "): " << analysis.program->double_fitted.size() << " wells fitted";
        report_calculation(line, analysis);
        if (!done.outputs.written.empty())
            line << "; wrote " << done.outputs.written;
        if (!done.outputs.problems.empty())
            line << "; " << done.outputs.problems;
        return line.str();
    }

    static void report_calculation(std::ostream& line, const PlateAnalysis& analysis) {
        const FitterProgram& p = *analysis.program;
        if (!analysis.calculation_failure.empty())
            line << "; the calculation failed: " << one_line(analysis.calculation_failure);
        else if (p.is_calibration_ready)
            line << ", amounts calculated (R2 " << (p.R2 ? fixed_text(*p.R2, 4) : "none") << ")";
        for (std::string warning : calibration_warnings(p)) {
            if (warning.ends_with('.'))
                warning.pop_back();
            line << "; warning: " << warning;
        }
    }

    // One line per plate; on a terminal the progress line is rewritten in place ("\r", then
    // erase to the end of the line), and only a plate that failed or warns keeps its line.
    void show_progress(std::size_t i, const std::string& line, bool keep_line) {
        if (progress_ == Progress::PlateLines) {
            err_ << line << '\n';
            return;
        }
        constexpr const char* kRewrite = "\r\x1b[K";
        if (keep_line)
            err_ << kRewrite << line << '\n';
        err_ << kRewrite << progress_line(i + 1) << std::flush;
    }

    // "[37/200] 2 failed, 61.3 plates/s, about 2.7 s left"; at the end "..., done in 3.3 s".
    std::string progress_line(std::size_t done) const {
        const std::size_t total = options_.plates.size();
        const double elapsed = std::max(
            1e-3, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
        const double rate = static_cast<double>(done) / elapsed;
        std::ostringstream line;
        line << '[' << done << '/' << total << "] ";
        if (failed_)
            line << failed_ << " failed, ";
        line << fixed_text(rate, 1) << " plates/s, ";
        if (done == total)
            line << "done in " << duration_text(elapsed);
        else
            line << "about " << duration_text(static_cast<double>(total - done) / rate) << " left";
        return line.str();
    }

    void write_summary(const std::string& summary) {
        std::string path = summary_path(options_);
        std::size_t plates = options_.plates.size();
        try {
            if (path == kStandardOutput) {
                out_ << summary << std::flush;
                if (!out_)
                    throw Failure("standard output cannot be written");
            } else {
                refuse_link(path);
                const LinksRefused no_links;
                save_text(path, summary);
            }
        } catch (const std::exception& e) {
            err_ << kProgram << "the summary " << path << " was not written: " << e.what() << '\n';
            ++failed_;
            return;
        }
        err_ << kProgram << plates << (plates == 1 ? " plate, " : " plates, ") << failed_
             << " failed; summary "
             << (path == kStandardOutput ? "on standard output" : "in " + path) << '\n';
    }

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    const Progress progress_;
    std::chrono::steady_clock::time_point start_;
    std::size_t failed_ = 0;
};

}  // namespace

int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              Progress progress) {
    Options options;
    try {
        options = parse_arguments(args);
    } catch (const UsageError& e) {
        err << kProgram << e.what() << "\n\n" << help_text();
        return kExitWrongUsage;
    }
    if (options.help) {
        out << help_text();
        return kExitSuccess;
    }
    if (options.version) {
        out << "tavrell-batch " << kVersion << '\n';
        return kExitSuccess;
    }
    return Batch(options, out, err, progress).run();
}

}  // namespace tavrell::batch
