// Starts the real tiskrel program several times and reports, for each start,
// the time from process start to its first frame painted on screen and its
// peak resident memory. The program quits by itself after that frame when
// TISKREL_BENCH_EXIT_AFTER_FIRST_FRAME is set.
//
//   xvfb-run -a build/bin/bench_startup [--runs N] [path/to/tiskrel]

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::string programBeside(const char* self)
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string base = length > 0 ? std::string(path, size_t(length)) : std::string(self);
    const size_t slash = base.rfind('/');
    return (slash == std::string::npos ? std::string(".") : base.substr(0, slash)) + "/tiskrel";
}

Run runOnce(const std::string& program)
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string program = programBeside(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            program = argv[i];
    }
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "No program at %s\n", program.c_str());
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::printf("No display: measuring on the offscreen platform (run under xvfb-run for a real window).\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    std::printf("program: %s\n", program.c_str());
    std::printf("%-6s %14s %18s %14s\n", "run", "first frame ms", "since start ms", "peak RSS MB");
    std::vector<double> wall, reported, rss;
    // The first start fills the file caches; it is shown but not counted.
    for (int i = 0; i <= runs; ++i) {
        const Run run = runOnce(program);
        if (run.wallMs < 0 || run.exitCode != 0) {
            std::fprintf(stderr, "run %d: no first frame (exit code %d)\n", i, run.exitCode);
            return 1;
        }
        std::printf("%-6s %14.1f %18.1f %14.1f\n", i == 0 ? "cold" : std::to_string(i).c_str(), run.wallMs,
                    run.reportedMs, run.peakRssMb);
        if (i > 0) {
            wall.push_back(run.wallMs);
            reported.push_back(run.reportedMs);
            rss.push_back(run.peakRssMb);
        }
    }
    std::printf("median %14.1f %18.1f %14.1f   (%d warm runs)\n", median(wall), median(reported), median(rss), runs);
    std::printf("first frame: from fork, measured here; since start: from the kernel's start time of the process\n"
                "(whole clock ticks, so it may exceed the first column by a few ms)\n");
    return 0;
}
