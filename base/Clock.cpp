/*
 * Reads the system clock as fractional Unix seconds; the whole process shares one instance.
 */
#include "base/Clock.h"

#include <chrono>

namespace tavro {

double SystemClock::nowUnixSeconds() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace tavro
