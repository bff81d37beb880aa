/*
 * Turns one fuzzer input into a file on disk and aborts the process when a target reports a fault.
 * workbook_file splits the input with parts_of, removes the file left by the previous input, and
 * then either packs the parts into a zip or writes the bytes raw. The path is chosen once per
 * process, so each call replaces the contents behind the same path. The parts are views into the
 * input, which must stay alive until the zip is closed.
 */
#include "fuzz/fuzz_support.hpp"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tavrell::fuzz {

namespace {

struct Part {
    std::string name;
    std::string_view bytes;
};

// The parts of input in the parts form; empty when the input is not in that form.
std::vector<Part> parts_of(std::string_view input) {
    std::vector<Part> parts;
    if (!input.starts_with(kPartMarker))
        return parts;
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t name_end = input.find('\n', at);
        if (name_end == std::string_view::npos)
            name_end = input.size();
        std::string name(input.substr(at + kPartMarker.size(), name_end - at - kPartMarker.size()));
        std::size_t body = std::min(name_end + 1, input.size());
        // The search includes the newline before the marker, so "@@ " in the middle of a line
        // stays in the body, and that newline belongs to neither part.
        std::size_t next = input.find(std::string("\n") + std::string(kPartMarker), body);
        std::size_t body_end = next == std::string_view::npos ? input.size() : next;
        parts.push_back({name, input.substr(body, body_end - body)});
        at = next == std::string_view::npos ? input.size() : next + 1;
    }
    return parts;
}

// The process id keeps fuzzers running side by side from overwriting each other's file.
std::string scratch_path() {
    std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    return (folder / ("tavrell_fuzz_" + std::to_string(getpid()) + ".bin")).string();
}

void write_raw(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_zip(const std::string& path, const std::vector<Part>& parts) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        check("cannot create the scratch archive");
    for (const auto& part : parts) {
        // The final 0 leaves the bytes owned by the caller: libzip reads them at zip_close, not
        // here.
        zip_source_t* source = zip_source_buffer(zip, part.bytes.data(), part.bytes.size(), 0);
        zip_int64_t index =
            source ? zip_file_add(zip, part.name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // libzip takes over the source only when the add succeeds.
            zip_source_free(source);
            continue;  // a name the archive cannot hold (empty, repeated): left out
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, so it is discarded before the path is
        // emptied.
        zip_discard(zip);
        write_raw(path, "");
    }
}

}  // namespace

const std::string& workbook_file(const std::uint8_t* data, std::size_t size) {
    // TAVRELL_FUZZ_KEEP names the file to write instead: fuzz/run.sh turns a crashing input
    // into the workbook file it stands for, the form kept as a regression fixture.
    static const std::string path =
        std::getenv("TAVRELL_FUZZ_KEEP") ? std::getenv("TAVRELL_FUZZ_KEEP") : scratch_path();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parts = parts_of(input);
    std::filesystem::remove(path);
    if (parts.empty())
        write_raw(path, input);
    else
        write_zip(path, parts);
    return path;
}

void check(const std::string& fault) {
    if (fault.empty())
        return;
    std::fprintf(stderr, "fuzz target fault: %s\n", fault.c_str());
    std::abort();
}

}  // namespace tavrell::fuzz
