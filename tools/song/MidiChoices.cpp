/*
 * Turns the textual channel and controller choices into importer options, checking each before it
 * is stored. Every pair passes through parsePair, which leaves both halves to parseNumber, and
 * program numbers are then held against the sound file's count. The first bad choice ends the work
 * with its reason in `error`, while entries already written to `options` stay. A program entry of
 * 0 or more in `options` means that the channel is taken, so free channels must come in negative.
 */
#include "tools/song/MidiChoices.h"

#include <algorithm>

#include "song/Song.h"

namespace orvel {

namespace {

// A decimal number lo..hi, digits only.
bool parseNumber(const std::string& text, int lo, int hi, int& value) {
    // Six digits at most, so std::stoi can neither overflow nor throw: the largest text is 999999.
    // Leading zeros pass, so "007" is 7.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoi(text);
    // `value` is already overwritten when the range test fails; use it only after true.
    return value >= lo && value <= hi;
}

// Splits "A=B" into numbers within their ranges; false with the reason.
bool parsePair(const std::string& option, const std::string& text, int loA, int hiA, const char* nameA,
               int loB, int hiB, const char* nameB, int& a, int& b, std::string& error) {
    // The first '=' splits. In "1=2=3" the second half is "2=3", which parseNumber refuses.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = option + ": '" + text + "' is not " + nameA + "=" + nameB;
        return false;
    }
    if (!parseNumber(text.substr(0, eq), loA, hiA, a)) {
        error = option + " " + text + ": " + nameA + " is not a number in " + std::to_string(loA) + ".." +
                std::to_string(hiA);
        return false;
    }
    if (!parseNumber(text.substr(eq + 1), loB, hiB, b)) {
        error = option + " " + text + ": " + nameB + " is not a number in " + std::to_string(loB) + ".." +
                std::to_string(hiB);
        return false;
    }
    return true;
}

}  // namespace

bool midiOptions(const MidiChoices& choices, size_t programCount, MidiImportOptions& options,
                 std::string& error) {
    options.sustain = !choices.noSustain;
    // The channel mode messages (120..127) are no controllers.
    constexpr int kLastController = 119;
    bool mapped[128] = {};
    for (const std::string& text : choices.mapCc) {
        int from = 0, to = 0;
        if (!parsePair("--map-cc", text, 0, kLastController, "FROM", 1, 7, "TO", from, to, error)) return false;
        if (mapped[from]) {
            error = "--map-cc: controller " + std::to_string(from) + " is mapped twice";
            return false;
        }
        mapped[from] = true;
        options.controllers[from] = static_cast<uint8_t>(to);
    }
    // With 3 programs the last is 2, with 200 it is 127, and with none it is -1, so that every
    // program is refused.
    const int lastProgram = static_cast<int>(std::min<size_t>(programCount, 128)) - 1;
    auto checkProgram = [&](const std::string& option, int program) {
        if (program <= lastProgram) return true;
        error = option + ": program " + std::to_string(program) + " is not in the sound file, which has " +
                std::to_string(programCount) + (programCount == 1 ? " program" : " programs");
        return false;
    };
    for (const std::string& text : choices.programs) {
        int channel = 0, program = 0;
        if (!parsePair("--program", text, 1, kChannelCount, "CHANNEL", 0, 127, "PROGRAM", channel, program, error) ||
            !checkProgram("--program " + text, program))
            return false;
        // Channels count from 1 on the command line and from 0 in the options.
        if (options.programs[channel - 1] >= 0) {
            error = "--program: channel " + std::to_string(channel) + " is given a program twice";
            return false;
        }
        options.programs[channel - 1] = static_cast<int16_t>(program);
    }
    if (choices.drums >= 0) {
        if (!checkProgram("--drums", choices.drums)) return false;
        // Refused even when both options name the same program.
        if (options.programs[kMidiDrumChannel] >= 0) {
            error = "--drums and --program both give channel 10 a program";
            return false;
        }
        options.programs[kMidiDrumChannel] = static_cast<int16_t>(choices.drums);
    }
    return true;
}

}  // namespace orvel
