/*
 * Checks a song file front to back, in the same section order as parseSong, and stops at the first
 * problem with a message naming the section and file offset. A Checker holds the file and the
 * error text, while `pos` moves past each section only after that section is known to fit. Program
 * changes come first in the file but can be judged only against the patch bank, so their tracks
 * are noted on the way and checked last. On success `error` is left as it was.
 */
#include "song/SongValidator.h"

#include <cstring>
#include <vector>

#include "base/GlobalParams.h"
#include "base/PatchParams.h"
#include "song/Song.h"

namespace orvel {

namespace {

// "1 event", "2 events".
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string byteCount(uint64_t n) { return counted(n, "byte", "bytes"); }

// Every position and size below is 64-bit, so that no count or size field of
// the file can make the arithmetic wrap.
struct Checker {
    const uint8_t* data;
    uint64_t size;
    std::string& error;

    // Returns false in every case, so that a check can record its message and leave validateSong
    // in one return statement.
    bool fail(const std::string& section, const std::string& what) {
        error = section + ": " + what;
        return false;
    }

    // Starts with a space because it is appended directly to the words that name what did not fit.
    std::string pastEnd() const { return " runs past the end of the file (" + byteCount(size) + ")"; }

    // Reads the 32-bit field `field` at `pos`.
    bool field(const std::string& section, const char* name, uint64_t pos, uint32_t& value) {
        if (pos + 4 > size)
            return fail(section, std::string(name) + " at offset " + std::to_string(pos) + pastEnd());
        value = readU32(data + pos);
        return true;
    }

    // A count field at `pos` followed by `count` records of `width` bytes;
    // moves `pos` past them.
    bool track(const std::string& section, uint64_t& pos, uint64_t width, int32_t& count) {
        // `count` is written before the sign check, but `pos` moves only past a count that is not
        // negative and then past records that fit. With width 10, a count of 3 at offset 8 has its
        // records at 12 and leaves `pos` at 42.
        uint32_t raw;
        if (!field(section, "event count", pos, raw)) return false;
        count = static_cast<int32_t>(raw);
        if (count < 0)
            return fail(section, "negative event count " + std::to_string(count) + " at offset " +
                                     std::to_string(pos));
        pos += 4;
        const uint64_t bytes = width * static_cast<uint64_t>(count);
        if (pos + bytes > size)
            return fail(section, counted(static_cast<uint64_t>(count), "event", "events") +
                                     " at offset " + std::to_string(pos) +
                                     (count == 1 ? " runs" : " run") + " past the end of the file (" +
                                     byteCount(size) + ")");
        pos += bytes;
        return true;
    }
};

// What the final check needs of a program track, kept because the number of programs is not known
// until the patch bank has been read.
struct ProgramTrack {
    int channel;
    uint64_t start;  // file offset of the track's first column
    uint32_t count;
};

// A channel's track as users name it: channel index 0 is channel 1.
std::string channelSection(int c, const std::string& track) {
    return "channel " + std::to_string(c + 1) + " " + track;
}

}  // namespace

bool validateSong(const uint8_t* data, size_t fileSize, std::string& error) {
    Checker ck{data, static_cast<uint64_t>(fileSize), error};
    const uint64_t size = ck.size;

    if (size < 12)
        return ck.fail("header", "the file has " + byteCount(size) +
                                     ", fewer than the 12-byte header");
    const int32_t timeDivision = readI32(data);
    if (timeDivision < 1 || timeDivision > kMaxTimeDivision)
        return ck.fail("header", "time division " + std::to_string(timeDivision) +
                                     " at offset 0 is outside 1.." +
                                     std::to_string(kMaxTimeDivision));

    // Skips the song length at offset 4, whose value is not looked at; offset 8 holds the tempo
    // track's event count.
    uint64_t pos = 8;
    int32_t count;
    if (!ck.track("tempo track", pos, 10, count)) return false;

    std::vector<ProgramTrack> programTracks;
    for (int c = 0; c < kChannelCount; ++c) {
        int32_t notes;
        if (!ck.track(channelSection(c, "note track"), pos, 5, notes)) return false;
        // Must match parseSong: a channel with no notes has no further tracks, so the next field
        // already belongs to the following channel.
        if (notes == 0) continue;
        // Taken before track() moves `pos` past the whole program track; the 4 bytes are its count
        // field.
        const uint64_t programStart = pos + 4;
        int32_t programs;
        if (!ck.track(channelSection(c, "program track"), pos, 4, programs)) return false;
        programTracks.push_back({c, programStart, static_cast<uint32_t>(programs)});
        // This count and those of the controller tracks are not used afterwards; the calls are
        // made for the bounds check and to move `pos`.
        if (!ck.track(channelSection(c, "bend track"), pos, 5, count)) return false;
        for (int k = 1; k <= 7; ++k)
            if (!ck.track(channelSection(c, "controller " + std::to_string(k) + " track"), pos, 4,
                          count))
                return false;
    }

    // Global block: the engine reads its first 22 bytes.
    uint32_t raw;
    if (!ck.field("global block", "size", pos, raw)) return false;
    const int32_t globalSize = static_cast<int32_t>(raw);
    // The size is compared as a signed number, as parseSong reads it, so a field of 0x80000000 or
    // more turns negative and is refused by the lower limit.
    if (globalSize < kMinGlobalBlock || globalSize > kMaxGlobalBlock)
        return ck.fail("global block", "size " + std::to_string(globalSize) + " at offset " +
                                           std::to_string(pos) + " is outside " +
                                           std::to_string(kMinGlobalBlock) + ".." +
                                           std::to_string(kMaxGlobalBlock));
    pos += 4;
    if (pos + static_cast<uint64_t>(globalSize) > size)
        return ck.fail("global block", byteCount(globalSize) + " at offset " +
                                           std::to_string(pos) + ck.pastEnd());
    // The bytes the engine reads are parameters on the 0..128 scale, like the
    // patch parameters; large values above it make the master filter (bytes
    // 11 and 12) and the reverb (bytes 1 and 2) unstable, and the render
    // turns infinite or NaN.
    for (int b = 0; b < kGlobalParamCount; ++b)
        if (data[pos + b] > kMaxParamByte)
            return ck.fail("global block", "byte " + std::to_string(b) + " (" +
                                               kGlobalParamNames[b] + ") is " +
                                               std::to_string(data[pos + b]) + " at offset " +
                                               std::to_string(pos + b) + ", above " +
                                               std::to_string(kMaxParamByte));
    // Moves by the stored size, not by the number of parameters, since the block may be longer
    // than the bytes checked above.
    pos += static_cast<uint64_t>(globalSize);

    // Patch bank: the offset table ends where the first record begins.
    if (!ck.field("patch bank", "size", pos, raw)) return false;
    const int32_t bankSize = static_cast<int32_t>(raw);
    if (bankSize < 0 || bankSize > kMaxPatchBank)
        return ck.fail("patch bank", "size " + std::to_string(bankSize) + " at offset " +
                                         std::to_string(pos) + " is outside 0.." +
                                         std::to_string(kMaxPatchBank));
    pos += 4;
    const uint64_t bankStart = pos;
    const uint64_t bankEnd = bankStart + static_cast<uint64_t>(bankSize);
    if (bankEnd > size)
        return ck.fail("patch bank", byteCount(bankSize) + " at offset " +
                                         std::to_string(bankStart) + ck.pastEnd());
    const uint8_t* bank = data + bankStart;
    const uint64_t bankBytes = static_cast<uint64_t>(bankSize);
    // The bank stores no program count, so it is found while reading: the table grows by one entry
    // at a time until it reaches the lowest record offset seen so far. With the entries 8 and 40,
    // the first lowers firstRecord to 8, the second brings tableEnd to 8, and the loop stops with
    // two programs. An empty bank skips the loop and holds none.
    uint64_t tableEnd = 0;
    uint64_t firstRecord = bankBytes;
    while (bankBytes > 0 && tableEnd < firstRecord) {
        if (tableEnd + 4 > bankBytes)
            return ck.fail("patch bank", "offset table entry " + std::to_string(tableEnd / 4) +
                                             " at offset " + std::to_string(bankStart + tableEnd) +
                                             " runs past the end of the bank (" +
                                             byteCount(bankSize) + ")");
        const uint64_t offset = readU32(bank + tableEnd);
        // Records may be stored in any order, so the lowest offset counts, not the first. Offsets
        // at or beyond the bank's end do not lower it; they are refused by the record check below.
        if (offset < firstRecord) firstRecord = offset;
        tableEnd += 4;
    }
    // The table has to end exactly where the first record begins. A lowest offset of 6, for
    // example, is passed only when tableEnd reaches 8, so bytes 6 and 7 would be both table and
    // record.
    if (firstRecord < tableEnd)
        return ck.fail("patch bank", "a record at bank offset " + std::to_string(firstRecord) +
                                         " overlaps the offset table, which ends at bank offset " +
                                         std::to_string(tableEnd) + " (offset " +
                                         std::to_string(bankStart + tableEnd) + ")");
    const uint32_t programCount = static_cast<uint32_t>(tableEnd / 4);
    for (uint32_t p = 0; p < programCount; ++p) {
        const std::string section = "patch bank program " + std::to_string(p);
        const uint64_t offset = readU32(bank + 4 * p);
        // The fixed part is checked before the modulation count is read from the record, and that
        // count then sets the full length for the second check. Two table entries may give the
        // same offset; each is checked by itself.
        if (offset + kPatchFixedSize > bankBytes)
            return ck.fail(section, "the record at offset " + std::to_string(bankStart + offset) +
                                        " runs past the end of the bank (" +
                                        byteCount(bankSize) + ")");
        const uint64_t mods = bank[offset + kPatchModCount];
        if (offset + kPatchFixedSize + kModEntrySize * mods > bankBytes)
            return ck.fail(section, "the record at offset " + std::to_string(bankStart + offset) +
                                        " with " +
                                        counted(mods, "modulation entry", "modulation entries") +
                                        " runs past the end of the bank (" +
                                        byteCount(bankSize) + ")");
        // Only the bytes before kPatchPolyphony are held to the parameter scale; the record's
        // later bytes may have larger values.
        for (int b = 0; b < kPatchPolyphony; ++b)
            if (bank[offset + b] > kMaxParamByte)
                return ck.fail(section, "parameter byte " + std::to_string(b) + " (" +
                                            kPatchParamNames[b] + ") is " +
                                            std::to_string(bank[offset + b]) + " at offset " +
                                            std::to_string(bankStart + offset + b) +
                                            ", above " + std::to_string(kMaxParamByte));
    }
    pos = bankEnd;

    // Speech block: a size of 0 or of 8192 or more means no speech block.
    if (!ck.field("speech block", "size", pos, raw)) return false;
    // Kept unsigned, unlike the two sizes before it: a huge value here means an ignored block, not
    // a negative size. The block must still fit in the file, because the end-of-file check counts
    // its bytes either way.
    const uint64_t speechSize = raw;
    pos += 4;
    const uint64_t speechStart = pos;
    if (speechStart + speechSize > size)
        return ck.fail("speech block", byteCount(speechSize) + " at offset " +
                                           std::to_string(speechStart) + ck.pastEnd());
    if (speechSize != 0 && speechSize < kMaxSpeechBlock) {
        const uint8_t* speech = data + speechStart;
        if (speechSize < 4)
            return ck.fail("speech block", "size " + std::to_string(speechSize) + " at offset " +
                                               std::to_string(speechStart - 4) +
                                               " leaves no room for the text count");
        const int32_t texts = readI32(speech);
        if (texts < 0)
            return ck.fail("speech block", "negative text count " + std::to_string(texts) +
                                               " at offset " + std::to_string(speechStart));
        // The count field and the whole offset table must fit before an offset is read. Three
        // texts need 4 + 12 bytes, so a block of 15 is refused and one of 16 goes on to the texts.
        if (4 + 4 * static_cast<uint64_t>(texts) > speechSize)
            return ck.fail("speech block",
                           counted(static_cast<uint64_t>(texts), "text offset", "text offsets") +
                               " at offset " + std::to_string(speechStart + 4) +
                               (texts == 1 ? " runs" : " run") + " past the end of the block (" +
                               byteCount(speechSize) + ")");
        // Goes through every text, including those past the 256 that parseSong keeps.
        for (int32_t i = 0; i < texts; ++i) {
            const std::string section = "speech text " + std::to_string(i);
            const uint64_t offset = readU32(speech + 4 + 4 * static_cast<uint64_t>(i));
            // Offsets count from the block's start, so an offset equal to the size is already
            // outside. Passing this also leaves at least one byte for the search below.
            if (offset >= speechSize)
                return ck.fail(section, "block offset " + std::to_string(offset) + " (field at offset " +
                                            std::to_string(speechStart + 4 + 4 * static_cast<uint64_t>(i)) +
                                            ") lies outside the block (" +
                                            byteCount(speechSize) + ")");
            // The index hands texts out as plain C strings without a length, so the ending zero
            // has to lie inside the block or a reader would run on past it.
            if (!std::memchr(speech + offset, 0, speechSize - offset))
                return ck.fail(section, "the text at offset " + std::to_string(speechStart + offset) +
                                            " has no ending zero byte inside the block");
        }
    }
    pos = speechStart + speechSize;
    // `pos` cannot exceed `size` here, because the speech block was checked to fit, so the
    // subtraction in the message does not wrap.
    if (pos != size)
        return ck.fail("end of file", counted(size - pos, "trailing byte", "trailing bytes") +
                                          " after the speech block at offset " +
                                          std::to_string(pos));

    // Program changes select by the running value's low 7 bits.
    for (const ProgramTrack& t : programTracks) {
        // Events are stored by column, and the value column follows three bytes per event. A track
        // of 5 events has its values 15 bytes after its start, one byte each.
        const uint8_t* values = data + t.start + 3 * static_cast<uint64_t>(t.count);
        uint8_t running = 0;
        for (uint32_t i = 0; i < t.count; ++i) {
            // Each value is a difference added modulo 256, so a step down is stored as a large
            // byte: 5 followed by 254 gives 5, then 3. The sum keeps its eighth bit and only the
            // selection drops it, so a running value of 130 selects program 2. With no programs in
            // the bank, the first event already fails.
            running = static_cast<uint8_t>(running + values[i]);
            const uint32_t program = running & 0x7Fu;
            if (program >= programCount)
                return ck.fail(channelSection(t.channel, "program track"),
                               "event " + std::to_string(i) + " at offset " +
                                   std::to_string(t.start + 3 * uint64_t{t.count} + i) +
                                   " selects program " + std::to_string(program) +
                                   ", but the patch bank holds " +
                                   counted(programCount, "program", "programs"));
        }
    }
    return true;
}

}  // namespace orvel
