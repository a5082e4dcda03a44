// Cost of counting the free descriptors, which the listener does before it takes a device once what
// is free comes near its reserve (and after every half of the rest): 100 to 10,000 descriptors open.
#include "remote/Descriptors.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

void BM_FreeDescriptors(benchmark::State& state) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> opened;
    while (int(opened.size()) + 10 < state.range(0)) {
        const int fd = ::dup(STDERR_FILENO);
        if (fd < 0) {
            state.SkipWithError("cannot open that many descriptors");
            break;
        }
        opened.push_back(fd);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tavro::freeDescriptors());
    for (const int fd : opened)
        ::close(fd);
}
BENCHMARK(BM_FreeDescriptors)->Arg(100)->Arg(1000)->Arg(4000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
