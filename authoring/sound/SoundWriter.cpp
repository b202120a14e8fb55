// The sound file's writer: a song's globals, programs, texts and raw
// sections as the text that the reader takes back.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "authoring/SoundText.h"
#include "authoring/sound/SoundNames.h"
#include "song/Song.h"
#include "song/SongValidator.h"

namespace orvel {

namespace {

namespace P = PatchParam;

// Reads the length and the first bits of a code point from each lead byte, then checks and folds
// in the continuation bytes. An empty string is valid, and so is a NUL byte, which is why
// textsExpressible looks for that one separately.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t length;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII characters.
            // Starting the range at 0xC2 rules them out here, so the overlong test below needs no
            // case for length 2.
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is invalid; this test also keeps s[i + k]
        // below within bounds.
        if (i + length > s.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 and
            // then to 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string tomlString(std::string_view s) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Bytes as a multi-line literal string of hexadecimal digits, 32 bytes a line.
std::string hexBlock(const std::vector<uint8_t>& bytes) {
    static const char* const kHex = "0123456789abcdef";
    if (bytes.empty()) return "''";
    std::string out = "'''\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        // The line break is tested first because the last byte of a full line (i = 31) also ends a
        // group of four. Six bytes 01 to 06 give "01020304 0506" and a line break, so the closing
        // quotes stand on their own line.
        if (i % 32 == 31 || i + 1 == bytes.size())
            out += '\n';
        else if (i % 4 == 3)
            out += ' ';
    }
    return out + "'''";
}

// A name as a TOML string; the names hold nothing that needs an escape.
std::string nameString(std::string_view name) {
    std::string out(1, '"');
    out.append(name);
    out += '"';
    return out;
}

// Picks the most readable form that still keeps the value: true or false for a flag of 0 or 1,
// then the first choice with this value, then the plain number. A flag byte of 2 with no matching
// choice is thus written as 2 and not forced to a boolean.
std::string byteText(ByteKind kind, uint8_t value) {
    if (kind == ByteKind::flag && value <= 1) return value ? "true" : "false";
    for (const Choice& c : choicesOf(kind))
        if (c.value == value) return nameString(c.name);
    return std::to_string(value);
}

// The bytes of `groups` that differ from `defaults`, a comment above each
// group that has any.
void writeBytes(std::string& out, const uint8_t* bytes, const uint8_t* defaults, std::span<const Group> groups,
                const char* const* names, ByteKind (*kindOf)(int)) {
    for (const Group& g : groups) {
        bool titled = false;
        for (int b = g.first; b < g.end; ++b) {
            if (bytes[b] == defaults[b]) continue;
            // The title waits for the first byte that differs, so a group left at its defaults
            // adds nothing to the text.
            if (!titled) out += std::string("# ") + g.title + "\n";
            titled = true;
            out += std::string(names[b]) + " = " + byteText(kindOf(b), bytes[b]) + "\n";
        }
    }
}

std::string modText(const SongWriter::ModEntry& m) {
    const std::string_view source = sourceName(m.source);
    // The amount is stored with an offset of 64 and written signed: 64 becomes 0, 0 becomes -64
    // and 127 becomes 63. A source without a name, or a destination from kPatchPolyphony up, is
    // written as its number.
    std::string out = "{ source = ";
    out += source.empty() ? std::to_string(m.source) : nameString(source);
    out += ", amount = " + std::to_string(static_cast<int>(m.amount) - 64) + ", destination = ";
    out += m.destination < kPatchPolyphony ? nameString(kPatchParamNames[m.destination])
                                           : std::to_string(m.destination);
    return out + " }";
}

// Whether the texts read back as they are from a [speech] table.
bool textsExpressible(const SongWriter& song) {
    if (song.texts.size() > static_cast<size_t>(kSpeechTextSlots)) return false;
    // Adds up the size of the block the texts would need: 4 bytes, then 5 more than its length for
    // each text. Texts of 3 and 5 bytes come to 4 + 8 + 10 = 22. The limit is exclusive, so a sum
    // of exactly kMaxSpeechBlock is refused.
    size_t blockSize = 4;
    for (const std::string& t : song.texts) {
        if (t.find('\0') != std::string::npos || !validUtf8(t)) return false;
        blockSize += 4 + t.size() + 1;
    }
    return blockSize < kMaxSpeechBlock;
}

}  // namespace

std::string writeSounds(const SongWriter& song) {
    std::string out =
        "# The programs, global block and speech texts of an orvel song. Bytes left\n"
        "# out take their defaults.\n";

    // The parameter names fit only a block of exactly this size. A block of another size bypasses
    // writeBytes and is written whole under [raw] at the end.
    const bool namedGlobals = song.globals.size() == static_cast<size_t>(kGlobalParamCount);
    if (namedGlobals) {
        out += "\n[globals]\n";
        writeBytes(out, song.globals.data(), kDefaultGlobals.data(), globalGroups(),
                   kGlobalParamNames, globalKind);
    }

    // Texts a string cannot hold go into the raw speech block they build.
    const bool namedTexts = textsExpressible(song);
    // A raw block the song already carries is written even when the texts also appear under
    // [speech]. One is built only when the texts cannot be expressed and the song has none of its
    // own.
    std::optional<std::vector<uint8_t>> rawSpeech = song.rawSpeech;
    if (!namedTexts && !rawSpeech) rawSpeech = song.buildSpeech();
    if (namedTexts && !song.texts.empty()) {
        out += "\n[speech]\ntexts = [\n";
        for (const std::string& t : song.texts) out += "  " + tomlString(t) + ",\n";
        out += "]\n";
    }

    for (size_t k = 0; k < song.patches.size(); ++k) {
        const SongWriter::PatchRecord& p = song.patches[k];
        // The number is the patch's position in the list, from 0. The header and number are
        // written even for a patch whose bytes are all defaults, so no program drops out of the
        // text.
        out += "\n[[program]]\nprogram = " + std::to_string(k) + "\n";
        if (!p.name.empty()) out += "name = " + tomlString(p.name) + "\n";
        if (p.bytes[P::polyphony] != kDefaultPatch[P::polyphony])
            out += "polyphony = " + std::to_string(p.bytes[P::polyphony]) + "\n";
        writeBytes(out, p.bytes, kDefaultPatch.data(), patchGroups(), kPatchParamNames, patchKind);
        if (!p.mods.empty()) {
            out += "mods = [\n";
            for (const SongWriter::ModEntry& m : p.mods) out += "  " + modText(m) + ",\n";
            out += "]\n";
        }
    }

    // The three raw entries share one header, since TOML does not allow the same table to be
    // defined twice. Without any of them the header is left out.
    if (song.rawBank || rawSpeech || !namedGlobals) {
        out += "\n[raw]\n";
        if (song.rawBank) {
            out += "# The image's bank as it is: it replaces the records of the programs above.\n";
            out += "bank = " + hexBlock(*song.rawBank) + "\n";
        }
        // Presence decides here, not size: a block that is present but empty is still written, as
        // ''.
        if (rawSpeech) {
            out += "# The image's speech block as it is.\n";
            out += "speech = " + hexBlock(*rawSpeech) + "\n";
        }
        if (!namedGlobals) {
            out += "# The image's global block of " + std::to_string(song.globals.size()) +
                   " bytes.\n";
            out += "globals = " + hexBlock(song.globals) + "\n";
        }
    }
    return out;
}

}  // namespace orvel
