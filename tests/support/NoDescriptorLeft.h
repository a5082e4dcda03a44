// For the tests of work that must go on when the devices have taken every descriptor: lowers the
// process's soft limit so that not one more descriptor can be opened. Meant for a death test's child.
#pragma once

#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace tavro::test {

// The sanitizers' runtime opens descriptors of its own (a pipe for a first type check, the memory
// maps for a report), so with none left it reports sound code; the plain build runs these tests.
inline constexpr bool kSanitizersNeedDescriptors = kUnderSanitizers;

// False when a descriptor can still be opened afterwards.
inline bool leaveNoDescriptorFree() {
    // A new descriptor takes the lowest free number, and none at or above the soft limit.
    const int lowestFree = ::dup(STDERR_FILENO);
    if (lowestFree < 0)
        return true;
    ::close(lowestFree);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(lowestFree);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const int probe = ::dup(STDERR_FILENO);
    if (probe < 0)
        return true;
    ::close(probe);
    return false;
}

// Runs the work in a death test's child that can open no more descriptors; the work returns the
// child's exit code, 0 when all went well (2 means that descriptors could still be opened).
inline void expectToRunWithNoDescriptorLeft(const std::function<int()>& work) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!leaveNoDescriptorFree())
                std::_Exit(2);
            std::_Exit(work());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace tavro::test
