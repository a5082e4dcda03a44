// What the load and timing runs share: devices in a child process, this process's memory and CPU
// time, and percentiles of the samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tavro::bench {

// A child process and the read end of the pipe on which it reports.
struct Child {
    pid_t pid = -1;
    int resultFd = -1;
};

// Forks a child that runs `run` with the write end of a pipe and exits with what it returns: the
// devices of a load run live there, so that this process's figures are the server's alone. Fork
// before the application object exists. None when no pipe could be made.
inline std::optional<Child> forkChild(const std::function<int(int resultFd)>& run) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::_exit(run(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    return Child{pid, pipeFds[0]};
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when there is none.
inline long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// User and system CPU time of this process so far.
inline double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The sample nearest to the fraction p (0 to 1) of the sorted samples; 0 when there are none.
inline double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const std::size_t index = std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

} // namespace tavro::bench
