// Starts the real tiskrel program several times and reports, for each start,
// the time from process start to its first frame painted on screen and its
// peak resident memory. The program quits by itself after that frame when
// TISKREL_BENCH_EXIT_AFTER_FIRST_FRAME is set.
//
//   xvfb-run -a build/bin/bench_startup [--runs N] [--frame-of KEY] [--compare BARE] [--pause MS] [path/to/tiskrel]
//
// --frame-of KEY counts the first frame that paints the widget of that object
// name (the home shell's "focus-dock" after a stored session) instead of the
// window's first frame. --compare BARE starts that program (bench_bare_window,
// a bare Qt window with one label) alternately with tiskrel, round after
// round, and prints both medians and their ratios.
//
// --pause MS leaves the machine idle that long before each start. Without it
// each start follows the last one's exit at once, as in bench_startup_compare;
// a start on an idle machine is what a user sees, and it moves the two
// programs apart: on a small virtual machine, a pause of 300 ms brought the
// bare window's first frame 2 to 9 ms sooner, tiskrel's sign-in page no
// sooner and its home shell 5 to 10 ms later.
//
// Before the rounds, the programs' own files (tiskrel, its data/app.so and
// libtiskrel_engine.so; the bare window) are written back and dropped from
// the page cache: just built, they sit there as the linker wrote them and
// map megabytes more than once read back from disk, as an installed
// program's are.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRunTimeoutMs = 60000;

struct Run {
    double wallMs = -1;    // fork to the first-frame line, measured here
    double reportedMs = -1; // process start to first frame, as the program saw it
    double peakRssMb = -1;
    int exitCode = -1;
};

struct Series {
    std::vector<double> wall, reported, rss;
    void add(const Run& run)
    {
        wall.push_back(run.wallMs);
        reported.push_back(run.reportedMs);
        rss.push_back(run.peakRssMb);
    }
};

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string programBeside(const char* self, const char* name)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return folderOf(length > 0 ? std::string(path, size_t(length)) : std::string(self)) + "/" + name;
}

// Written back first: the cache keeps dirty pages.
bool dropFromPageCache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return dropped;
}

Run runOnce(const std::string& program, const std::string& frameOf)
{
    Run run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!std::getenv("TISKREL_BENCH_VERBOSE")) {
            if (FILE* null = std::fopen("/dev/null", "w"))
                dup2(fileno(null), STDERR_FILENO);
        }
        setenv("TISKREL_BENCH_EXIT_AFTER_FIRST_FRAME", "1", 1);
        if (!frameOf.empty())
            setenv("TISKREL_BENCH_FIRST_FRAME_OF", frameOf.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);

    std::string buffer;
    pollfd watch{out[0], POLLIN, 0};
    while (true) {
        const int remaining = kRunTimeoutMs - int(nowMs() - start);
        if (remaining <= 0 || poll(&watch, 1, remaining) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char chunk[512];
        const ssize_t got = read(out[0], chunk, sizeof(chunk));
        if (got <= 0)
            break;
        buffer.append(chunk, size_t(got));
        const size_t line = buffer.find("first-frame-ms ");
        if (run.wallMs < 0 && line != std::string::npos && buffer.find('\n', line) != std::string::npos) {
            run.wallMs = nowMs() - start;
            run.reportedMs = std::atof(buffer.c_str() + line + std::strlen("first-frame-ms "));
        }
    }
    close(out[0]);

    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakRssMb = usage.ru_maxrss / 1024.0;
    return run;
}

void idle(int ms)
{
    timespec pause{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A start that never drew its first frame stops the benchmark; one that drew
// it and then ended abnormally is measured, and named here and at the end.
int gAbnormalEnds = 0;

bool ranWell(const Run& run, const char* what, int round)
{
    if (run.wallMs < 0) {
        std::fprintf(stderr, "%s, run %d: no first frame (exit code %d)\n", what, round, run.exitCode);
        return false;
    }
    if (run.exitCode != 0) {
        std::fprintf(stderr, "%s, run %d: ended with code %d after its first frame\n", what, round, run.exitCode);
        ++gAbnormalEnds;
    }
    return true;
}

void printRun(const char* what, int round, const Run& run)
{
    std::printf("%-8s %-6s %14.1f %18.1f %14.1f\n", what, round == 0 ? "cold" : std::to_string(round).c_str(),
                run.wallMs, run.reportedMs, run.peakRssMb);
}

void printMedian(const char* what, const Series& series)
{
    std::printf("%-8s %-6s %14.1f %18.1f %14.1f\n", what, "median", median(series.wall), median(series.reported),
                median(series.rss));
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string program = programBeside(argv[0], "tiskrel");
    std::string bare;
    std::string frameOf;
    int pauseMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc)
            pauseMs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--frame-of") == 0 && i + 1 < argc)
            frameOf = argv[++i];
        else if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc)
            bare = argv[++i];
        else
            program = argv[i];
    }
    for (const std::string& path : {program, bare}) {
        if (!path.empty() && access(path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "No program at %s\n", path.c_str());
            return 2;
        }
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::printf("No display: measuring on the offscreen platform (run under xvfb-run for a real window).\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    std::vector<std::string> ownFiles{program, folderOf(program) + "/data/app.so",
                                      folderOf(program) + "/libtiskrel_engine.so"};
    if (!bare.empty())
        ownFiles.push_back(bare);
    std::string dropped;
    for (const std::string& file : ownFiles) {
        if (dropFromPageCache(file))
            dropped += (dropped.empty() ? "" : ", ") + file.substr(file.rfind('/') + 1);
    }
    std::printf("read from disk: %s dropped from the page cache before the first round\n",
                dropped.empty() ? "nothing" : dropped.c_str());
    std::printf("program: %s%s%s\n", program.c_str(), frameOf.empty() ? "" : ", first frame of ", frameOf.c_str());
    if (!bare.empty())
        std::printf("beside:  %s\n", bare.c_str());
    if (pauseMs > 0)
        std::printf("pause:   %d ms idle before each start\n", pauseMs);
    std::printf("%-8s %-6s %14s %18s %14s\n", "", "run", "first frame ms", "since start ms", "peak RSS MB");
    Series mine, theirs;
    // The first round fills the file caches; it is shown but not counted.
    // Alternate rounds share whatever else the machine is doing, and which
    // of the two starts first changes every round: the second start of a
    // round is measurably slower (the first one is still being torn down).
    for (int i = 0; i <= runs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool tiskrelTurn = (turn == 0) == (i % 2 == 0);
            if (!tiskrelTurn && bare.empty())
                continue;
            if (pauseMs > 0)
                idle(pauseMs);
            const Run run = tiskrelTurn ? runOnce(program, frameOf) : runOnce(bare, {});
            const char* what = tiskrelTurn ? "tiskrel" : "bare";
            if (!ranWell(run, what, i))
                return 1;
            printRun(what, i, run);
            if (i > 0)
                (tiskrelTurn ? mine : theirs).add(run);
        }
    }
    printMedian("tiskrel", mine);
    if (!bare.empty()) {
        printMedian("bare", theirs);
        std::printf("ratio    first frame %.2fx, peak RSS %.2fx   (%d rounds)\n", median(mine.wall) / median(theirs.wall),
                    median(mine.rss) / median(theirs.rss), runs);
    } else {
        std::printf("(%d warm runs)\n", runs);
    }
    if (gAbnormalEnds > 0)
        std::printf("%d start(s) ended abnormally after their first frame (see above)\n", gAbnormalEnds);
    std::printf("first frame: from fork, measured here; since start: from the kernel's start time of the process\n"
                "(whole clock ticks, so it may exceed the first column by a few ms)\n");
    return 0;
}
