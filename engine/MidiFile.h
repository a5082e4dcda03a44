// A narrow Standard MIDI File reader: the header's time base, the track chunks, and for every
// event its delta time and whether it is a tempo change, a time signature or anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

struct MidiTimeBase {
    bool timeCode = false;
    int ticksPerQuarterNote = 0; // musical time base: the 15-bit division word (may be 0 in a broken file)
    int framesPerSecond = 0;     // time-code time base: 24, 25, 29 or 30 as the file states it
    int ticksPerFrame = 0;
};

enum class MidiEventKind : std::uint8_t { Other, Tempo, TimeSignature };

// One event, kept small so that a file of a million events stays cheap to hold.
class MidiEvent {
public:
    static MidiEvent other(std::uint32_t deltaTicks);
    static MidiEvent tempo(std::uint32_t deltaTicks, std::uint32_t microsecondsPerQuarterNote);
    static MidiEvent timeSignature(std::uint32_t deltaTicks, std::uint8_t numerator, std::uint8_t denominatorExponent);

    std::uint32_t deltaTicks() const { return m_delta; }
    MidiEventKind kind() const { return m_kind; }

    // Tempo events only: quarter-note beats per minute, 60,000,000 / microseconds per quarter note.
    double tempoBpm() const;
    std::uint32_t microsecondsPerQuarterNote() const { return m_microsecondsPerQuarterNote; }

    // Time-signature events only; the denominator is 2 to the power of the exponent.
    int numerator() const { return m_numerator; }
    int denominatorExponent() const { return m_denominatorExponent; }

private:
    std::uint32_t m_delta = 0;
    std::uint32_t m_microsecondsPerQuarterNote = 0;
    MidiEventKind m_kind = MidiEventKind::Other;
    std::uint8_t m_numerator = 0;
    std::uint8_t m_denominatorExponent = 0;
};

struct MidiTrack {
    std::vector<MidiEvent> events; // in file order
};

struct MidiFile {
    MidiTimeBase timeBase;
    std::vector<MidiTrack> tracks; // the track chunks in file order; other chunk types are skipped
};

// Either the parsed file or a description of why the bytes are not a usable Standard MIDI File.
struct MidiReadResult {
    std::optional<MidiFile> file;
    std::string error;

    bool ok() const { return file.has_value(); }
};

// Nothing is allocated on the strength of a length or count that the file claims: every length
// is checked against the bytes actually present first.
MidiReadResult parseMidiFile(std::span<const std::uint8_t> bytes);

// Reads every byte of the file, then parses it; an unreadable file is an error like a malformed one.
MidiReadResult readMidiFile(const std::filesystem::path& path);

} // namespace tavro
