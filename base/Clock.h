// Wall-clock time as Unix seconds, behind a seam so that the count can be driven tick by tick in tests.
#pragma once

namespace tavro {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC, with fractions. Thread safe.
    virtual double nowUnixSeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    double nowUnixSeconds() const override;
    static SystemClock& shared();
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000.0) : m_now(start) {}
    double nowUnixSeconds() const override { return m_now; }
    void set(double t) { m_now = t; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};

} // namespace tavro
