// How many descriptors the process may still open, as the listener counts them before it takes a
// device, and the start-up raise of the limit.
#include "remote/Descriptors.h"

#include "tests/support/NoDescriptorLeft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tavro;

namespace {

TEST(Descriptors, EveryDescriptorOpenedOrClosedCountsOnce) {
    const int before = freeDescriptors();
    std::vector<int> opened;
    for (int i = 0; i < 10; ++i)
        opened.push_back(::dup(STDERR_FILENO));
    EXPECT_EQ(freeDescriptors(), before - 10);
    // One opened far above the others takes a number below the limit all the same.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = ::fcntl(STDERR_FILENO, F_DUPFD, int(limit.rlim_cur) - 1);
    if (high >= 0) {
        EXPECT_EQ(freeDescriptors(), before - 11);
        ::close(high);
    }
    for (const int fd : opened)
        ::close(fd);
    EXPECT_EQ(freeDescriptors(), before);
}

TEST(Descriptors, NoneIsFreeWhenNoneCanBeOpenedAndTheRaiseTakesUpTo10240) {
    if (test::kSanitizersNeedDescriptors)
        GTEST_SKIP() << "the sanitizers need descriptors of their own; the plain build runs this test";
    test::expectToRunWithNoDescriptorLeft([] {
        if (freeDescriptors() != 0)
            return 3;
        rlimit limit{};
        if (!raiseDescriptorLimit() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
            limit.rlim_cur != std::min<rlim_t>(limit.rlim_max, 10240))
            return 4;
        if (freeDescriptors() <= 0)
            return 5;
        // A soft limit set higher than that by the operator stays.
        if (limit.rlim_max > 10240) {
            limit.rlim_cur = limit.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || !raiseDescriptorLimit() ||
                ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur != limit.rlim_max)
                return 6;
        }
        return 0;
    });
}

} // namespace
