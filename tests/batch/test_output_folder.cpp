// The batch's output folder under attack and shared: a process that can write into the folder
// replaces names in it with links while plates are written, two runs aim at one folder, and a
// folder whose path is too long for the system.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tests/batch/batch_support.hpp"
#include "tests/common/test_support.hpp"

namespace tavrell {
namespace {

namespace fs = std::filesystem;
using test::example;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// "p3" and the like; built by appending (GCC 12 warns wrongly about "p" + text + ".xlsx").
std::string plate_name(int i, const char* suffix) {
    std::string name = "p";
    name.append(std::to_string(i)).append(suffix);
    return name;
}

// The name and content of every file in a folder.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = test::read_file(entry.path().string());
    return files;
}

TEST(BatchOutputFolder, LinksPlantedWhileTheBatchWritesAreNeverFollowed) {
    test::TempDir dir;
    const std::string out = dir.file("out"), outside = dir.file("outside");
    fs::create_directory(out);
    fs::create_directory(outside);
    std::vector<std::string> args = {"--cycle-length", "30", "--output", out, "--jobs", "4"};
    for (int i = 0; i < 12; ++i) {
        const std::string plate = dir.file(plate_name(i, ".xlsx"));
        fs::copy_file(example("cfx_plate.xlsx"), plate);
        args.push_back(plate);
        test::write_file(outside + "/" + plate_name(i, ".dntp"), "keep");
        test::write_file(outside + "/" + plate_name(i, "-report.xlsx"), "keep");
    }
    test::write_file(outside + "/summary.csv", "keep");
    const auto before = contents(outside);

    // Again and again while the batch runs, the outputs' names are taken away and put back as
    // links to the files of the same names outside, and every temporary that appears in the
    // folder is replaced by a link to the file outside of its target's name.
    std::atomic<bool> stop{false};
    std::atomic<int> planted{0};
    std::thread attacker([&] {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> pause(0, 1500);
        auto link = [&](const std::string& name, const std::string& victim) {
            const std::string path = out + "/" + name;
            rename(path.c_str(), (path + ".aside").c_str());
            if (symlink((outside + "/" + victim).c_str(), path.c_str()) == 0)
                ++planted;
        };
        while (!stop) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(out, ignored)) {
                const std::string name = entry.path().filename().string();
                const auto tmp = name.find(".tmp-");
                if (name.starts_with(".") && tmp != std::string::npos && !name.ends_with(".aside"))
                    link(name, name.substr(1, tmp - 1));
            }
            for (const auto& [name, text] : before)
                link(name, name);
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            for (const auto& [name, text] : before)
                if (fs::is_symlink(out + "/" + name, ignored))
                    unlink((out + "/" + name).c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        }
    });
    test::BatchRun run = test::run_batch(args);
    stop = true;
    attacker.join();

    EXPECT_GT(planted.load(), 0);
    EXPECT_EQ(contents(outside).size(), before.size());
    for (const auto& [name, text] : before) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(outside + "/" + name))) << name;
        EXPECT_EQ(test::read_file(outside + "/" + name), text) << name << " was written through a link";
    }
}

TEST(BatchOutputFolder, ASecondBatchOnTheSameFolderIsRefusedAtOnce) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    fs::create_directory(out);
    // Another run holds the folder's lock.
    int held = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    test::BatchRun run = test::run_batch(
        {"--cycle-length", "30", "--output", out, example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitPlateFailed);
    EXPECT_EQ(run.err, "tavrell-batch: Another tavrell-batch run is writing into the output "
                       "folder " + out +
                       "; give another folder with --output, or wait until that run ends\n");
    EXPECT_TRUE(contents(out).empty());
    close(held);

    run = test::run_batch({"--cycle-length", "30", "--output", out, example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitSuccess) << run.err;
}

TEST(BatchOutputFolder, ConcurrentBatchesNeverShareAFolder) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    QStringList args = {"--cycle-length", "30", "--output", QString::fromStdString(out),
                        "--jobs", "1"};
    for (int p = 0; p < 6; ++p) {
        const std::string plate = dir.file(plate_name(p, ".xlsx"));
        fs::copy_file(example("cfx_plate.xlsx"), plate);
        args << QString::fromStdString(plate);
    }
    // Started together, each run writes all its plates or is refused before any, naming the
    // folder.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(TAVRELL_BATCH_PROGRAM, args);
    }
    int refused = 0, succeeded = 0;
    for (auto& process : runs) {
        ASSERT_TRUE(process->waitForFinished(120'000));
        const std::string err = process->readAllStandardError().toStdString();
        if (process->exitCode() == 0) {
            ++succeeded;
        } else {
            ++refused;
            EXPECT_TRUE(has(err, "writing into the output folder " + out)) << err;
            EXPECT_FALSE(has(err, "[1/6]")) << err;
        }
    }
    EXPECT_GE(succeeded, 1);
    EXPECT_EQ(succeeded + refused, 3);
}

TEST(BatchOutputFolder, AFolderPathTooLongForTheSystemIsSaidToBeSo) {
    const std::string out = "/tmp/" + std::string(5000, 'd');
    test::BatchRun run =
        test::run_batch({"--cycle-length", "30", "--output", out, example("cfx_plate.xlsx")});
    EXPECT_EQ(run.status, batch::kExitWrongUsage);
    EXPECT_TRUE(has(run.err, "is too long")) << run.err.substr(0, 300);
    EXPECT_FALSE(has(run.err, "Two outputs")) << run.err.substr(0, 300);
}

}  // namespace
}  // namespace tavrell
