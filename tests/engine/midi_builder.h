// Builds Standard MIDI File bytes in tests: a header, track chunks and events with delta times.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavro::test {

using Bytes = std::vector<std::uint8_t>;

// Tempo meta values: 60,000,000 / 500000 gives 120 quarter notes per minute, and 60,000,000 /
// 1000000 gives 60.
constexpr std::uint32_t kTempo120 = 500000; // microseconds per quarter note
constexpr std::uint32_t kTempo60 = 1000000;

// Writes a MIDI variable-length number. The value is split into 7-bit groups, least significant
// first, then written out most significant first with the top bit set on every byte but the last.
// For example, 0 gives 00, 128 gives 81 00, and 0x0FFFFFFF gives FF FF FF 7F. Larger values take a
// fifth byte, which the five groups allow for.
inline void appendVariableLength(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n > 1)
        out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

// Writes the low `bytes` bytes of value, most significant first; any higher bits are dropped.
inline void appendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk is the id, then the body size as a 32-bit big-endian length, then the body.
inline Bytes chunk(std::string_view id, const Bytes& body) {
    Bytes out(id.begin(), id.end());
    appendBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The six-byte MThd body holds format, track count and the division word exactly as given, so
// tests can pass time-code words or zero.
inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    Bytes body;
    appendBigEndian(body, format, 2);
    appendBigEndian(body, tracks, 2);
    appendBigEndian(body, division, 2);
    return chunk("MThd", body);
}

// Every event takes its delta time, the ticks since the previous event of the track.
class Track {
public:
    // Only the low 24 bits of the tempo go into the three data bytes.
    Track& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarterNote) {
        return meta(delta, 0x51, {static_cast<std::uint8_t>(microsecondsPerQuarterNote >> 16),
                                  static_cast<std::uint8_t>(microsecondsPerQuarterNote >> 8),
                                  static_cast<std::uint8_t>(microsecondsPerQuarterNote)});
    }
    // The last two data bytes are always 24 and 8.
    Track& timeSignature(std::uint32_t delta, std::uint8_t numerator, std::uint8_t denominatorExponent) {
        return meta(delta, 0x58, {numerator, denominatorExponent, 24, 8});
    }
    Track& note(std::uint32_t delta, std::uint8_t key = 60) { return event(delta, {0x90, key, 0x40}); }
    Track& endOfTrack(std::uint32_t delta = 0) { return meta(delta, 0x2F, {}); }
    Track& meta(std::uint32_t delta, std::uint8_t type, std::initializer_list<std::uint8_t> data) {
        appendVariableLength(m_body, delta);
        m_body.push_back(0xFF);
        m_body.push_back(type);
        appendVariableLength(m_body, static_cast<std::uint32_t>(data.size()));
        m_body.insert(m_body.end(), data);
        return *this;
    }
    // Any event: the bytes after the delta time as they stand (no status byte means running status).
    Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        appendVariableLength(m_body, delta);
        m_body.insert(m_body.end(), bytes);
        return *this;
    }
    // Bytes without a delta time, for broken tracks.
    Track& raw(std::initializer_list<std::uint8_t> bytes) {
        m_body.insert(m_body.end(), bytes);
        return *this;
    }

    const Bytes& body() const { return m_body; }
    // Wraps the body as an MTrk chunk without adding an end-of-track event, so tracks lacking one
    // can be built.
    Bytes chunk() const { return test::chunk("MTrk", m_body); }

private:
    Bytes m_body;
};

// The header's track count is taken from tracks, so it always matches; tests that need a wrong
// count build the header by hand.
inline Bytes midiFile(std::uint16_t division, const std::vector<Track>& tracks, std::uint16_t format = 1) {
    Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Track& t : tracks) {
        const Bytes c = t.chunk();
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace tavro::test
