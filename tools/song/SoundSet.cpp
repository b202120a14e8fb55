/*
 * Changes one value in the text of a sound file. soundSetCommand reads the file and compiles it,
 * which refuses a broken file and gives the program names; targetEdit then turns TARGET and VALUE
 * into a SoundEdit, editSoundText applies it to the text, and replaceFile stores the result. Each
 * step runs only if the one before succeeded, so the file is untouched until the last. Failures
 * print to stderr and give the exit code.
 */
#include "tools/song/SoundSet.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "authoring/InputFile.h"
#include "authoring/ReplaceFile.h"
#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "authoring/SourceError.h"
#include "authoring/sound/SoundEdit.h"
#include "authoring/sound/SoundNames.h"

namespace orvel {

const char* const kSoundSetHelp =
    "\nTARGET is program:N.NAME, N the program's number (from 0) or its name, or globals.NAME; NAME is\n"
    "a parameter's name as `orvel-song params` lists them (and polyphony, for a program). VALUE is a\n"
    "number or a name of the parameter's values (true or false for an on/off parameter). Only that\n"
    "value's text changes: comments and layout stay, and a key the table leaves out is added after its\n"
    "last key. The file is replaced through a temporary file in its folder, so that a failed write\n"
    "leaves it as it was; it is not written when it holds that value already.\n"
    "\nExit codes: 0 success (nothing printed), 1 a file that cannot be read, does not compile, has no\n"
    "such program, cannot take the edit or cannot be written, 2 bad arguments.\n";

namespace {

// These codes are promised to users in kSoundSetHelp; change both together.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Returns `code` so that a caller can report and leave in one statement.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-song: %s\n", message.c_str());
    return code;
}

// The index of `name` among `count` names, or -1.
int indexOf(std::string_view name, const char* const* names, int count) {
    for (int k = 0; k < count; ++k)
        if (name == names[k]) return k;
    return -1;
}

// The views point into the name table, which must outlive the list.
std::vector<std::string_view> nameList(const char* const* names, int count) {
    return std::vector<std::string_view>(names, names + count);
}

// VALUE as a byte of `kind` named `name` that holds 0..max; false with the
// message when it is none.
bool parseValue(const std::string& value, ByteKind kind, const std::string& name, int max, uint8_t& byte,
                std::string& error) {
    // from_chars takes no sign or leading space for an unsigned number, and `rest == end` refuses
    // trailing text such as "12x". A number that is too large is not an error yet: it goes on to
    // the word forms and ends in the message below.
    unsigned number = 0;
    const char* end = value.data() + value.size();
    const auto [rest, ec] = std::from_chars(value.data(), end, number);
    if (!value.empty() && ec == std::errc() && rest == end && number <= static_cast<unsigned>(max)) {
        byte = static_cast<uint8_t>(number);
        return true;
    }
    if (kind == ByteKind::flag && (value == "true" || value == "false")) {
        byte = value == "true" ? 1 : 0;
        return true;
    }
    for (const Choice& c : choicesOf(kind))
        if (c.name == value) {
            byte = c.value;
            return true;
        }
    // The message lists just the forms this kind accepts, so it must follow the tests above.
    std::string expected = "a number 0.." + std::to_string(max);
    if (kind == ByteKind::flag) expected += ", true or false";
    if (!choicesOf(kind).empty()) expected += " or one of " + joined(namesOf(choicesOf(kind)));
    error = "VALUE " + quoted(value) + " for " + name + ": " + expected;
    return false;
}

// The edit TARGET and VALUE ask of `song`, the file at `path`; the exit code
// with the message when there is none.
int targetEdit(const std::string& path, const std::string& target, const std::string& value,
               const SongWriter& song, SoundEdit& edit, std::string& error) {
    const std::string_view t = target;
    std::string_view name;
    // What VALUE may be when the target sets nothing else; the branches below narrow or widen it.
    ByteKind kind = ByteKind::number;
    int max = kMaxParamByte;
    if (t.starts_with("globals.")) {
        name = t.substr(8);
        edit.kind = SoundEdit::Kind::globalByte;
        edit.index = indexOf(name, kGlobalParamNames, kGlobalParamCount);
        if (edit.index < 0) {
            // The other table's names go along too, so that a program parameter given as a global
            // can be answered with the right form of TARGET.
            error = quoted(name) + " is no global parameter" +
                    suggestion(name, nameList(kGlobalParamNames, kGlobalParamCount),
                               nameList(kPatchParamNames, kPatchPolyphony),
                               "a program parameter: set it as program:N.NAME");
            return kExitUsage;
        }
        kind = globalKind(edit.index);
    } else if (t.starts_with("program:") && t.find('.', 8) != std::string_view::npos) {
        // The name follows the last dot: a program's name may hold dots.
        const size_t dot = t.rfind('.');
        // "program:" is 8 characters long. In "program:a.b.polyphony" the program is "a.b" and the
        // parameter "polyphony".
        const std::string_view program = t.substr(8, dot - 8);
        name = t.substr(dot + 1);
        edit.kind = SoundEdit::Kind::programByte;
        // The search covers only the first kPatchPolyphony names, so polyphony is matched by
        // itself.
        edit.index = name == "polyphony" ? PatchParam::polyphony : indexOf(name, kPatchParamNames, kPatchPolyphony);
        if (edit.index < 0) {
            std::vector<std::string_view> names = nameList(kPatchParamNames, kPatchPolyphony);
            names.push_back("polyphony");
            error = quoted(name) + " is no program parameter" +
                    suggestion(name, names, nameList(kGlobalParamNames, kGlobalParamCount),
                               "a global: set it as globals.NAME");
            return kExitUsage;
        }
        // Polyphony keeps the plain number kind but may use the whole byte.
        if (edit.index == PatchParam::polyphony) max = 255;
        else kind = patchKind(edit.index);
        // Digits alone, up to 65535, are a program's number, so a program named "12" is reached by
        // its index and not by that name. Whether the song has that number is not tested here. A
        // larger number is looked up as a name.
        unsigned number = 0;
        const auto [rest, ec] = std::from_chars(program.data(), program.data() + program.size(), number);
        if (!program.empty() && ec == std::errc() && rest == program.data() + program.size() &&
            number <= 0xFFFF) {
            edit.program = static_cast<int>(number);
        } else {
            edit.program = -1;
            std::vector<std::string_view> names;
            // Runs to the end even after a match, to gather the names for the suggestion; of
            // programs with equal names the last is taken.
            for (size_t k = 0; k < song.patches.size(); ++k) {
                if (song.patches[k].name == program) edit.program = static_cast<int>(k);
                if (!song.patches[k].name.empty()) names.push_back(song.patches[k].name);
            }
            if (edit.program < 0) {
                error = path + ": no program is named " + quoted(program) + suggestion(program, names);
                // Not a usage error: whether the name exists depends on the file's contents.
                return kExitError;
            }
        }
    } else {
        error = "TARGET " + quoted(target) + " is neither program:N.NAME nor globals.NAME";
        return kExitUsage;
    }
    // Comes last, because the target decides which kind and range VALUE must fit.
    if (!parseValue(value, kind, std::string(name), max, edit.value, error)) return kExitUsage;
    return 0;
}

}  // namespace

int soundSetCommand(const std::string& path, const std::string& target, const std::string& value) {
    std::string text, error;
    InputError why;
    if (!readInputFile(path, kMaxSoundFileSize, text, why)) return fail(kExitError, why.message(path));
    SongWriter song;
    SourceErrors errors;
    // The errors arrive already formatted, perhaps several, so they bypass fail() and its prefix.
    if (!readSounds(path, text, song, errors)) {
        std::fputs(errors.format().c_str(), stderr);
        return kExitError;
    }
    SoundEdit edit;
    // targetEdit gives 0 when the edit is ready; any other result is the exit code, with `error`
    // filled in.
    if (const int code = targetEdit(path, target, value, song, edit, error)) return fail(code, error);
    std::string edited;
    if (!editSoundText(path, text, edit, edited, error)) return fail(kExitError, error);
    // The value was there already: success, without writing the file.
    if (edited == text) return 0;
    if (!replaceFile(path, edited, error)) return fail(kExitError, error);
    return 0;
}

}  // namespace orvel
