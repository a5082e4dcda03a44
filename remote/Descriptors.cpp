#include "remote/Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace tavro {

namespace {

// Far more devices than any show has. Raising no further keeps bounded what a flood of connections
// can cost: each device holds some 12 KB, and the listener's count of the free descriptors reads the
// table of all of them. macOS allows no more than this either (OPEN_MAX).
constexpr rlim_t kMostDescriptors = 10240;

#ifdef __linux__
constexpr const char* kDescriptorTable = "/proc/self/fd";
#else
constexpr const char* kDescriptorTable = "/dev/fd";
#endif

// Where the table cannot be listed: one question per number, which costs in proportion to the limit.
int freeByProbing(long limit) {
    int free = 0;
    for (long fd = 0; fd < limit; ++fd) {
        if (::fcntl(int(fd), F_GETFD) == -1 && errno == EBADF)
            ++free;
    }
    return free;
}

} // namespace

bool raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kMostDescriptors);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return true; // never lowered
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int freeDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return INT_MAX;
    // A new descriptor takes the lowest free number, and none at or above the limit: descriptors
    // opened above it while the limit was higher take nothing from what is left.
    const long max = long(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
    DIR* table = ::opendir(kDescriptorTable);
    if (!table) {
        if (errno == EMFILE || errno == ENFILE)
            return 0;
        return freeByProbing(max);
    }
    const int own = ::dirfd(table);
    long open = 0;
    while (const dirent* entry = ::readdir(table)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue; // "." and ".."
        if (fd != own && fd < max)
            ++open;
    }
    ::closedir(table);
    return int(max - open);
}

} // namespace tavro
