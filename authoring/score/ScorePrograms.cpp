/*
 * Turns each program statement of a parsed score, in place, into either a program byte ready to
 * store or a refusal. The number of programs the song has bounds both the numbers and the names
 * that are accepted. This has to run between the parsing and the performance, because the
 * performer passes over names without a word and stores program bytes unchecked.
 */
#include "authoring/score/ScorePrograms.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "authoring/score/ScoreLexer.h"

namespace orvel::score {

size_t programCount(const SongWriter& song) {
    if (!song.rawBank) return song.patches.size();
    const std::vector<uint8_t>& bank = *song.rawBank;
    uint64_t tableEnd = 0, firstRecord = bank.size();
    // The table doesn't give its own size: the lowest offset read so far marks where it must end.
    // Offsets 12, 40, 20 stop the loop at byte 12, which makes 3 programs; a bank under 4 bytes
    // has none.
    while (tableEnd < firstRecord && tableEnd + 4 <= bank.size()) {
        firstRecord = std::min<uint64_t>(firstRecord, readU32(bank.data() + tableEnd));
        tableEnd += 4;
    }
    return static_cast<size_t>(tableEnd / 4);
}

namespace {

// The byte of a program statement, or nothing after reporting why it
// selects no program.
std::optional<uint8_t> programOf(std::string_view text, const Statement& s, const SongWriter& song,
                                 size_t count, Reporter& report) {
    if (s.is(Kind::Program)) {
        const stmt::Program p = s.as<stmt::Program>();
        const uint64_t selected = p.byte & 127;  // the player selects by the low 7 bits
        // Only the check uses the low bits: 130 passes if program 2 exists, and is still returned
        // as 130.
        if (selected < count) return p.byte;
        const std::string_view word = wordAt(text, p.word);
        std::string message = "program " + std::string(word);
        if (selected != p.byte) message += " (program " + std::to_string(selected) + ")";
        message += " is not defined: the sound file defines " +
                   (count == 0 ? std::string("no programs")
                    : count == 1 ? std::string("1 program (0)")
                                 : std::to_string(count) + " programs (0.." + std::to_string(count - 1) + ")");
        report.error(p.word, std::move(message));
        return std::nullopt;
    }
    const Offset at = s.as<stmt::ProgramName>().name;
    const Token token = Lexer::tokenAt(text, at);
    const std::string_view name = token.text();
    for (size_t k = 0; k < song.patches.size() && k < 128; ++k)
        if (!song.patches[k].name.empty() && song.patches[k].name == name) {
            // With a raw bank the count comes from its table, so a named patch can lie beyond it;
            // that name is reported as unknown.
            if (k >= count) break;
            return static_cast<uint8_t>(k);
        }
    report.error(at, [&] {
        std::vector<std::string_view> names;
        for (const SongWriter::PatchRecord& p : song.patches)
            if (!p.name.empty()) names.push_back(p.name);
        return "unknown program " + quoted(name) + suggestion(name, names);
    });
    return std::nullopt;
}

}  // namespace

void resolvePrograms(std::string_view text, Score& score, const SongWriter& song, Reporter& report) {
    const size_t count = programCount(song);
    std::deque<Statement>& statements = score.statements;
    for (size_t i = 0; i < statements.size(); ++i) {
        Statement& s = statements[i];
        if (!s.is(Kind::Program) && !s.is(Kind::ProgramName)) continue;
        if (const std::optional<uint8_t> byte = programOf(text, s, song, count, report)) {
            // The word is read before set replaces the statement that holds it.
            s.set(stmt::Program{*byte, s.is(Kind::Program) ? s.as<stmt::Program>().word : 0});
            continue;
        }
        // What a refused statement leaves unknown: the rest of its line,
        // which may have held notes and moved the time.
        size_t end = i + 1;
        while (end < statements.size() && statements[end].followsOnLine()) ++end;
        const bool lineGoesOn = end > i + 1;
        // A program takes no time, so one refused alone loses nothing. Otherwise the flags silence
        // bar checks until the next time statement.
        s.set(stmt::Refused{lineGoesOn ? uint8_t(stmt::Refused::kLostTime | stmt::Refused::kLostNotes) : uint8_t(0), 0});
        for (size_t k = i + 1; k < end; ++k) statements[k].set(stmt::Refused{});
        // The loop's increment then lands on end, so programs later on the refused line bring no
        // errors of their own.
        i = end - 1;
    }
}

}  // namespace orvel::score
