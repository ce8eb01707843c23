// make-data: writes the production's data folder (music, textures, models, materials,
// clips, text bitmap) from code. Existing files in the folder are replaced.
#include "DataSet.h"
#include "core/ProgramName.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Installed, the tool is "vornekka-make-data"; in the build tree "make-data". Its
// messages use whichever name the user typed.
const char* toolName = "make-data";

void printHelp() {
    // %1$s is a positional argument, so the single toolName fills both usage lines.
    std::printf(
        "usage: %1$s [--output DIR] [--verbose] [--help]\n"
        "       %1$s --fuzz-seeds DIR\n"
        "       %1$s --icon FILE.png\n"
        "Writes the complete data folder of the demo: sorvan.mp3, the textures,\n"
        "the models, materials/*.mat, the three clips and text.bin.\n"
        "  --output DIR      folder to write (default \"data\"); created when missing,\n"
        "                    existing files are overwritten\n"
        "  --verbose         print the time each file took\n"
        "  --fuzz-seeds DIR  instead, write tiny clips and pictures for the fuzz targets\n"
        "                    and the bad-input tests into DIR/clip, DIR/png, DIR/jpeg\n"
        "  --icon FILE.png   instead, write the desktop icon (256 x 256 RGBA) to FILE.png\n"
        "  --help            this text\n",
        toolName);
}

// One per job, written only by the thread that claimed that job's index.
struct JobResult {
    bool ok = false;
    std::string error;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0] && *argv[0]) toolName = programName(argv[0]);
    std::string dir = "data";
    bool verbose = false;
    // --fuzz-seeds and --icon return as soon as they run, so any arguments after them are ignored
    // and --output does not apply to them.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            printHelp();
            return 0;
        } else if (!std::strcmp(argv[i], "--verbose") || !std::strcmp(argv[i], "-v")) {
            verbose = true;
        } else if (!std::strcmp(argv[i], "--output") || !std::strcmp(argv[i], "-o")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --output needs a folder\n", toolName);
                // Usage errors exit with 2; failures while writing exit with 1.
                return 2;
            }
            dir = argv[++i];
        } else if (!std::strcmp(argv[i], "--fuzz-seeds") || !std::strcmp(argv[i], "--icon")) {
            const bool icon = !std::strcmp(argv[i], "--icon");
            // An empty name after --fuzz-seeds or --icon is rejected here, before anything is
            // written.
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "%s: %s needs a %s\n", toolName, argv[i],
                             icon ? "file name" : "folder");
                return 2;
            }
            std::string error;
            const char* target = argv[++i];
            if (!(icon ? makeIcon(target, error) : makeFuzzSeeds(target, error))) {
                std::fprintf(stderr, "%s: %s\n", toolName, error.c_str());
                return 1;
            }
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s' (try --help)\n", toolName,
                         argv[i]);
            return 2;
        }
    }
    // Catches --output "", which the loop accepts.
    if (dir.empty()) {
        std::fprintf(stderr, "%s: --output needs a folder\n", toolName);
        return 2;
    }

    std::error_code ec;
    // Creates the output folder and its materials subfolder together; the error_code overload
    // reports failure instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(dir) / "materials", ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot create %s/materials: %s\n", toolName,
                     dir.c_str(), ec.message().c_str());
        return 1;
    }

    size_t count = 0;
    const DataJob* jobs = dataJobs(count);
    std::vector<JobResult> results(count);
    std::atomic<size_t> next{0};
    const auto started = std::chrono::steady_clock::now();
    auto worker = [&]() {
        // The atomic post-increment gives each index to exactly one thread: with count 3,
        // successive claims return 0, 1, 2, and a claim of 3 or more ends that worker's loop.
        for (size_t i = next++; i < count; i = next++) {
            const auto t0 = std::chrono::steady_clock::now();
            results[i].ok = jobs[i].make(dir, results[i].error);
            results[i].seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    };
    // Uses one or two threads; hardware_concurrency may return 0, and std::max then still gives
    // one.
    const unsigned threads = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(worker);
    // The calling thread is a worker too, so the pool holds threads - 1 extra threads.
    worker();
    // Joining before the loop below ensures every result has been written before it is read.
    for (std::thread& t : pool) t.join();

    bool ok = true;
    // Reports in job order, whichever thread ran each job, and lists every failure rather than
    // stopping at the first.
    for (size_t i = 0; i < count; ++i) {
        if (verbose) std::printf("%-28s %6.3f s\n", jobs[i].name, results[i].seconds);
        if (!results[i].ok) {
            std::fprintf(stderr, "%s: %s\n", toolName, results[i].error.c_str());
            ok = false;
        }
    }
    if (verbose) {
        // Wall time since the jobs started; with two threads it can be less than the sum of the
        // per-file times.
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%-28s %6.3f s\n", "total", total);
    }
    return ok ? 0 : 1;
}
