#include "NetworkNamespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::testing {

namespace {

std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A fresh namespace's "lo" is down and has no address until it is brought up.
std::string bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        problem = failed("reading the flags of lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) < 0)
            problem = failed("bringing lo up");
    }
    ::close(fd);
    return problem;
}

// Network namespaces belong to threads: entered while the process still has one thread, every thread,
// socket and child process made later lives in it. A namespace without a working loopback would cut the
// tests off from everything, so the process then goes back to the machine's.
NetworkNamespace enter() {
    const int machine = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (::unshare(CLONE_NEWNET) != 0) {
        NetworkNamespace refused{false, "cannot make a network namespace of its own: " + failed("unshare")};
        if (machine >= 0)
            ::close(machine);
        return refused;
    }
    NetworkNamespace result{true, bringLoopbackUp()};
    if (!result.problem.empty()) {
        result.entered = false;
        if (machine < 0 || ::setns(machine, CLONE_NEWNET) != 0)
            result.problem += "; and cannot go back to the machine's network";
    }
    if (machine >= 0)
        ::close(machine);
    return result;
}

} // namespace

const NetworkNamespace& privateNetworkNamespace() {
    static const NetworkNamespace entry = enter();
    return entry;
}

namespace {
// Before main, while the process has one thread.
[[maybe_unused]] const NetworkNamespace& g_entry = privateNetworkNamespace();
} // namespace

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

void expectPrivateNetwork() {
    const NetworkNamespace& entry = privateNetworkNamespace();
    if (entry.entered)
        return;
    if (underCi())
        FAIL() << entry.problem;
    static bool noted = false;
    if (!noted) {
        noted = true;
        std::cerr << "note: these tests share the machine's network (" << entry.problem
                  << "); a Tavro running here would hold their port" << std::endl;
    }
}

} // namespace tavro::testing
