// Parsing of Standard MIDI Files. Every length read from the file is compared with the bytes that
// remain before it is used, so a hostile header can neither make us read past the end nor allocate.
#include "engine/MidiFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tavro {

// The build fails if a MidiEvent grows past 12 bytes, since every event of every track is stored
// as one.
static_assert(sizeof(MidiEvent) <= 12, "events must stay compact");

// The event is kept only for its delta time, so that later tempo and time-signature events keep
// their tick positions; its kind stays at the default.
MidiEvent MidiEvent::other(std::uint32_t deltaTicks) {
    MidiEvent e;
    e.m_delta = deltaTicks;
    return e;
}

MidiEvent MidiEvent::tempo(std::uint32_t deltaTicks, std::uint32_t microsecondsPerQuarterNote) {
    MidiEvent e;
    e.m_delta = deltaTicks;
    e.m_kind = MidiEventKind::Tempo;
    e.m_microsecondsPerQuarterNote = microsecondsPerQuarterNote;
    return e;
}

MidiEvent MidiEvent::timeSignature(std::uint32_t deltaTicks, std::uint8_t numerator, std::uint8_t denominatorExponent) {
    MidiEvent e;
    e.m_delta = deltaTicks;
    e.m_kind = MidiEventKind::TimeSignature;
    e.m_numerator = numerator;
    e.m_denominatorExponent = denominatorExponent;
    return e;
}

// This is quarter notes per minute from microseconds per quarter note: 500000 gives 60000000 /
// 500000 = 120. The parser never stores a tempo of zero.
double MidiEvent::tempoBpm() const {
    return 60000000.0 / static_cast<double>(m_microsecondsPerQuarterNote);
}

namespace {

constexpr std::size_t kHeaderChunkSize = 14; // "MThd", length, format, track count, division
constexpr std::size_t kChunkHeaderSize = 8;

// The most significant byte comes first, as in every multi-byte number of a MIDI file: 00 00 01 E0
// gives 480.
std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t readBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Two upper-case hex digits after "0x" are used in fault messages, so 10 prints as 0x0A.
std::string hexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(b));
    return text;
}

// Reads the events of one track chunk, [begin, end) of the file.
class TrackParser {
public:
    // begin and end are offsets into the whole file, so the byte positions in fault messages count
    // from the file's first byte. trackNumber counts from 1 and only labels messages.
    TrackParser(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end, std::size_t trackNumber)
        : m_bytes(bytes), m_pos(begin), m_end(end), m_trackNumber(trackNumber) {}

    // Returns an empty string on success, else the reason.
    std::string parse(MidiTrack& track) {
        // Running status carries over meta and sysex events: files in the wild rely on it, and a
        // data byte in that place has no other reading.
        std::optional<std::uint8_t> runningStatus;
        // Each pass reads one delta time and then exactly one event, either meta, sysex or
        // channel.
        while (m_pos < m_end) {
            std::uint32_t delta = 0;
            if (auto fault = readVariableLength(delta, "delta time"); !fault.empty())
                return fault;
            if (m_pos == m_end)
                return where("track ends after a delta time, before its event");
            const std::uint8_t first = m_bytes[m_pos];
            if (first == 0xFF) {
                ++m_pos;
                bool endOfTrack = false;
                if (auto fault = readMeta(delta, track, endOfTrack); !fault.empty())
                    return fault;
                if (endOfTrack)
                    return {}; // whatever follows the end of a track is not part of it
                continue;
            }
            if (first == 0xF0 || first == 0xF7) {
                ++m_pos;
                std::uint32_t length = 0;
                if (auto fault = readVariableLength(length, "sysex length"); !fault.empty())
                    return fault;
                if (length > m_end - m_pos)
                    return where("sysex length " + std::to_string(length) + " runs past the end of the track");
                m_pos += length;
                track.events.push_back(MidiEvent::other(delta));
                continue;
            }
            std::uint8_t status = 0;
            // Bytes 0xF0, 0xF7 and 0xFF were handled above, so every other byte from 0xF1 up is
            // refused here.
            if (first >= 0xF0)
                return where("status byte " + hexByte(first) + " is not allowed in a track");
            // A byte with its top bit set is a new status and becomes the running status.
            // Otherwise that byte is the first data byte of a message that reuses the last status,
            // so the position does not move.
            if (first & 0x80) {
                status = first;
                runningStatus = first;
                ++m_pos;
            } else {
                if (!runningStatus)
                    return where("running status with no previous status");
                status = *runningStatus;
            }
            const std::uint8_t kind = status & 0xF0;
            // Program change (0xCn) and channel pressure (0xDn) carry one data byte; all other
            // channel messages carry two. For example, running status 0x90 followed by 3C 40 reads
            // as one note-on.
            const std::size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (dataBytes > m_end - m_pos)
                return where("track ends inside a channel message");
            // Data bytes must have their top bit clear; a status byte inside the message is
            // refused.
            for (std::size_t i = 0; i < dataBytes; ++i) {
                if (m_bytes[m_pos + i] & 0x80)
                    return where("status byte " + hexByte(m_bytes[m_pos + i]) + " inside a channel message");
            }
            m_pos += dataBytes;
            track.events.push_back(MidiEvent::other(delta));
        }
        return {};
    }

private:
    // Appends the track number and the current file offset, as in "track ends inside a delta time
    // (track 2, byte 130)".
    std::string where(const std::string& fault) const {
        return fault + " (track " + std::to_string(m_trackNumber) + ", byte " + std::to_string(m_pos) + ")";
    }

    // A variable-length quantity of at most four bytes, seven bits each.
    std::string readVariableLength(std::uint32_t& value, const char* what) {
        // Each byte holds seven bits, most significant first, and a set top bit means another byte
        // follows: 81 48 gives (1 << 7) | 0x48 = 200. Four bytes hold at most 28 bits, so the
        // shifts lose nothing.
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_pos == m_end)
                return where(std::string("track ends inside a ") + what);
            const std::uint8_t b = m_bytes[m_pos++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return {};
        }
        // A fourth byte with its top bit still set is refused.
        return where(std::string(what) + " longer than four bytes");
    }

    std::string readMeta(std::uint32_t delta, MidiTrack& track, bool& endOfTrack) {
        // After 0xFF come the type byte, then a variable-length data length, then the data itself.
        if (m_pos == m_end)
            return where("track ends inside a meta event");
        const std::uint8_t type = m_bytes[m_pos++];
        std::uint32_t length = 0;
        if (auto fault = readVariableLength(length, "meta event length"); !fault.empty())
            return fault;
        if (length > m_end - m_pos)
            return where("meta event length " + std::to_string(length) + " runs past the end of the track");
        const std::uint8_t* data = m_bytes.data() + m_pos;
        switch (type) {
        // The data is three big-endian bytes of microseconds per quarter note: 07 A1 20 is 500000.
        // Zero is refused because tempoBpm divides by it.
        case 0x51: {
            if (length != 3)
                return where("tempo event of " + std::to_string(length) + " bytes, not 3");
            const std::uint32_t microseconds = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
            if (microseconds == 0)
                return where("tempo of 0 microseconds per quarter note");
            track.events.push_back(MidiEvent::tempo(delta, microseconds));
            break;
        }
        // Only the numerator and the denominator's power of two are kept, so 06 03 is 6/8. The
        // other two bytes are skipped with the rest of the data.
        case 0x58:
            if (length != 4)
                return where("time signature event of " + std::to_string(length) + " bytes, not 4");
            track.events.push_back(MidiEvent::timeSignature(delta, data[0], data[1]));
            break;
        // The event is still recorded so that its delta counts, and parse returns right after it.
        case 0x2F:
            endOfTrack = true;
            track.events.push_back(MidiEvent::other(delta));
            break;
        default:
            track.events.push_back(MidiEvent::other(delta));
            break;
        }
        // Every meta event's data is skipped by its declared length, also for the types read
        // above, so the next event starts right after it.
        m_pos += length;
        return {};
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos;
    std::size_t m_end;
    std::size_t m_trackNumber;
};

// A result where only the error is set.
MidiReadResult failure(std::string reason) {
    MidiReadResult result;
    result.error = std::move(reason);
    return result;
}

} // namespace

// Checks the 14-byte header, reads the time base from the division, then walks the chunks that
// follow. Each MTrk chunk is parsed until the declared number of tracks is read.
MidiReadResult parseMidiFile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderChunkSize)
        return failure("truncated header: " + std::to_string(bytes.size()) + " bytes");
    if (std::memcmp(bytes.data(), "MThd", 4) != 0)
        return failure("not a Standard MIDI File: no MThd header");
    const std::uint32_t headerLength = readBigEndian32(bytes.data() + 4);
    // A header longer than 6 bytes is allowed; its extra bytes are skipped, because the chunk walk
    // starts after the declared length.
    if (headerLength < 6)
        return failure("header length " + std::to_string(headerLength) + " is shorter than 6");
    // bytes.size() is at least 14 here, so the subtraction cannot wrap.
    if (headerLength > bytes.size() - kChunkHeaderSize)
        return failure("header length " + std::to_string(headerLength) + " runs past the end of the file");

    // The format word at offset 8 is not read.
    const std::uint16_t declaredTracks = readBigEndian16(bytes.data() + 10);
    const std::uint16_t division = readBigEndian16(bytes.data() + 12);

    MidiFile file;
    // When the top bit is set, for example division 0xE728, the upper byte 0xE7 read as int8 is
    // -25, giving 25 frames per second, and the lower byte gives 40 ticks per frame. Without the
    // top bit, 0x01E0 gives 480 ticks per quarter note.
    if (division & 0x8000) {
        // The upper byte is the negated frame rate in two's complement, the lower the ticks per frame.
        file.timeBase.timeCode = true;
        file.timeBase.framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        file.timeBase.ticksPerFrame = division & 0xFF;
    } else {
        file.timeBase.ticksPerQuarterNote = division & 0x7FFF;
    }

    // Bytes after the declared tracks (padding some writers add) are not read.
    std::size_t pos = kChunkHeaderSize + headerLength;
    // Chunks of other types are skipped and do not count towards the tracks. A declared count of 0
    // reads no chunk.
    while (file.tracks.size() < declaredTracks) {
        const std::size_t left = bytes.size() - pos;
        if (left == 0)
            return failure("file ends after " + std::to_string(file.tracks.size()) + " of " +
                           std::to_string(declaredTracks) + " tracks");
        if (left < kChunkHeaderSize)
            return failure("file ends inside a chunk header at byte " + std::to_string(pos));
        const bool isTrack = std::memcmp(bytes.data() + pos, "MTrk", 4) == 0;
        const std::uint32_t length = readBigEndian32(bytes.data() + pos + 4);
        // left is at least 8 here. The length is compared with what remains, so pos + length is
        // only computed once it is known to fit.
        if (length > left - kChunkHeaderSize) {
            const std::string chunk = isTrack ? "track " + std::to_string(file.tracks.size() + 1) : "chunk";
            return failure(chunk + " length " + std::to_string(length) + " runs past the end of the file (byte " +
                           std::to_string(pos) + ")");
        }
        const std::size_t begin = pos + kChunkHeaderSize;
        const std::size_t end = begin + length;
        if (isTrack) {
            MidiTrack track;
            TrackParser parser(bytes, begin, end, file.tracks.size() + 1);
            if (auto fault = parser.parse(track); !fault.empty())
                return failure(std::move(fault));
            file.tracks.push_back(std::move(track));
        }
        pos = end;
    }

    MidiReadResult result;
    result.file = std::move(file);
    return result;
}

MidiReadResult readMidiFile(const std::filesystem::path& path) {
    // fclose runs when stream leaves scope, on every return path.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!stream)
        return failure("cannot open \"" + path.string() + "\": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    // The header comes first and alone: a path to a large audio file or to an endless stream must
    // be refused on its first bytes, not after all of them have been read.
    std::size_t want = kHeaderChunkSize;
    // The first pass asks for 14 bytes. Once those start with MThd, each later pass asks for up to
    // 64 KiB, until a short read without an error marks the end of the file.
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, want, stream.get());
        if (n < want && std::ferror(stream.get())) {
            const int error = errno; // a directory, for one, opens but cannot be read
            return failure("cannot read \"" + path.string() + "\": " + std::strerror(error));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < want)
            break;
        // A file that does not start with MThd stops after its first 14 bytes, and parseMidiFile
        // then refuses it by its header.
        if (bytes.size() == kHeaderChunkSize && std::memcmp(bytes.data(), "MThd", 4) != 0)
            break;
        want = sizeof buffer;
    }
    // A file shorter than 14 bytes also gets here and is refused as a truncated header.
    return parseMidiFile(bytes);
}

} // namespace tavro
