// What the C library says for an error number, in the language of the machine the tests run on:
// the wording that Tavro passes on from the system, so that a test expects it in any locale.
#pragma once

#include <QString>

#include <cstring>

namespace tavro::test {

inline QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace tavro::test
