/*
 * Keeps one sound text and the sounds compiled from it in step. Every new text passes through
 * showText, which compiles it and sets the status; readFile feeds it from disk, and edit from the
 * changed text once a file has been replaced. stamp_ records the file as last read or written and
 * decides whether a reread is due. The methods for single edits only fill in a SoundEdit for edit,
 * which returns what the caller must pass on.
 */
#include "plugin/ui/EditorModel.h"

#include <algorithm>

#include "authoring/InputFile.h"
#include "authoring/ReplaceFile.h"
#include "authoring/SoundText.h"
#include "authoring/SourceError.h"
#include "song/piece/PieceImage.h"

namespace orvel {

namespace {

constexpr const char* kBuiltInName = "built-in sounds";
constexpr const char* kSavedTextName = "saved sound text";

// The built-in sounds as a sound text: the piece's programs, globals and
// speech texts as the sound writer gives them.
const std::string& builtInText() {
    // Made on the first call and kept, so going back to the built-in sounds does not write the
    // text anew.
    static const std::string text = writeSounds(SongWriter::fromImage(kPieceImage, kPieceImageSize));
    return text;
}

std::string programs(int count) { return std::to_string(count) + (count == 1 ? " program" : " programs"); }

}  // namespace

EditorModel::EditorModel() { showBuiltIn(); }

void EditorModel::setPath(const std::string& path) {
    if (path.empty()) {
        path_.clear();
        unreadable_.clear();
        if (savedText_.empty())
            showBuiltIn();
        else
            showText(Source::savedText, savedText_);
        return;
    }
    if (source_ == Source::file && path == path_ && stampOf(path) == stamp_) return;
    path_ = path;
    readFile();
}

void EditorModel::setSavedText(const std::string& text) {
    // Stored even while a file is shown, since setPath falls back to it when the path is cleared.
    savedText_ = text;
    if (source_ == Source::file) return;
    if (text.empty())
        showBuiltIn();
    else if (text != text_ || source_ != Source::savedText)
        showText(Source::savedText, text);
}

bool EditorModel::followFile() {
    if (source_ != Source::file || stampOf(path_) == stamp_) return false;
    readFile();
    return true;
}

void EditorModel::readFile() {
    // Taken before the read: a write that lands in between leaves a different stamp, and the next
    // followFile reads again. It is kept for a failed read too, so followFile tries an unreadable
    // file again only when its stamp changes.
    stamp_ = stampOf(path_);
    std::string text;
    InputError error;
    if (!readInputFile(path_, kMaxSoundFileSize, text, error)) {
        // The text and sounds stay as they were; unreadable_ stops edit from writing that older
        // text over the file.
        source_ = Source::file;
        unreadable_ = error.message(path_);
        status_ = unreadable_;
        failed_ = true;
        return;
    }
    unreadable_.clear();
    showText(Source::file, text);
}

void EditorModel::showBuiltIn() {
    showText(Source::builtIn, builtInText());
}

void EditorModel::showText(Source source, const std::string& text) {
    source_ = source;
    text_ = text;
    // Compiled into a local first, so a text with an error leaves the last good sounds in sounds_.
    SongWriter sounds;
    SourceErrors errors;
    if (!readSounds(textName(), text_, sounds, errors)) {
        status_ = errors.list.empty() ? textName() + ": the sounds do not compile" : errors.list.front().format();
        failed_ = true;
        return;
    }
    sounds_ = std::move(sounds);
    // The new bank may be shorter, so the selection is clamped again.
    selectProgram(selected_);
    failed_ = false;
    const std::string count = programs(programCount());
    if (source_ == Source::builtIn)
        status_ = kBuiltInName;
    else
        status_ = textName() + ": " + count;
}

std::string EditorModel::textName() const {
    switch (source_) {
    case Source::builtIn: return kBuiltInName;
    case Source::savedText: return kSavedTextName;
    case Source::file: return path_;
    }
    return {};
}

void EditorModel::setChannelProgram(int channel, int program) {
    if (channel >= 0 && channel < kEditorChannels) channelPrograms_[channel] = program;
}

std::string EditorModel::programLabel(int program) const {
    if (program < 0 || program >= programCount()) return "none";
    const std::string& name = sounds_.patches[program].name;
    return name.empty() ? std::to_string(program) : std::to_string(program) + " " + name;
}

void EditorModel::selectProgram(int program) {
    // The inner max keeps the upper limit at 0 for an empty bank; std::clamp needs it to be no
    // lower than the other limit.
    selected_ = std::clamp(program, 0, std::max(programCount() - 1, 0));
}

// Null when the bank is empty. The pointer is into sounds_, so it must not be used after a new
// text has compiled.
const SongWriter::PatchRecord* EditorModel::selectedPatch() const {
    if (selected_ >= programCount()) return nullptr;
    return &sounds_.patches[selected_];
}

uint8_t EditorModel::globalByte(int globalParam) const {
    if (globalParam < 0 || globalParam >= static_cast<int>(sounds_.globals.size())) return 0;
    return sounds_.globals[globalParam];
}

EditorSend EditorModel::setProgramByte(int patchParam, int value) {
    SoundEdit e;
    e.kind = SoundEdit::Kind::programByte;
    e.program = selected_;
    e.index = patchParam;
    e.value = static_cast<uint8_t>(value);
    return edit(e);
}

EditorSend EditorModel::setGlobalByte(int globalParam, int value) {
    SoundEdit e;
    e.kind = SoundEdit::Kind::globalByte;
    e.index = globalParam;
    e.value = static_cast<uint8_t>(value);
    return edit(e);
}

EditorSend EditorModel::setModEntry(int entry, const SongWriter::ModEntry& mod) {
    SoundEdit e;
    e.kind = SoundEdit::Kind::modEntry;
    e.program = selected_;
    e.index = entry;
    e.mod = mod;
    return edit(e);
}

EditorSend EditorModel::addModEntry(const SongWriter::ModEntry& mod) {
    SoundEdit e;
    e.kind = SoundEdit::Kind::addModEntry;
    e.program = selected_;
    e.mod = mod;
    return edit(e);
}

EditorSend EditorModel::removeModEntry(int entry) {
    SoundEdit e;
    e.kind = SoundEdit::Kind::removeModEntry;
    e.program = selected_;
    e.index = entry;
    return edit(e);
}

EditorSend EditorModel::edit(const SoundEdit& e) {
    std::string edited, error;
    // A file changed elsewhere since it was read is read again first, so
    // that the edit is made on what the file holds and keeps that change.
    if (source_ == Source::file) followFile();
    if (source_ == Source::file && !unreadable_.empty()) {
        status_ = unreadable_;
        failed_ = true;
        return {};
    }
    if (!editSoundText(textName(), text_, e, edited, error)) {
        status_ = error;
        failed_ = true;
        return {};
    }
    if (source_ == Source::file) {
        // The file is replaced before the text is shown, so a failed write leaves the shown text
        // as it was.
        if (!replaceFile(path_, edited, error)) {
            status_ = error;
            failed_ = true;
            return {};
        }
        showText(Source::file, edited);
        // The file written here is the one shown: not a change to follow.
        stamp_ = stampOf(path_);
        return {EditorSend::Kind::soundFile, path_};
    }
    // Without a file the result becomes the saved text, even when the edit began on the built-in
    // sounds.
    savedText_ = edited;
    showText(Source::savedText, edited);
    return {EditorSend::Kind::soundText, edited};
}

const ParamReference* findReference(std::span<const ParamReference> table, std::string_view name) {
    for (const ParamReference& entry : table) {
        std::string_view names = entry.names;
        while (!names.empty()) {
            // The names are parted by spaces. At the last one find gives npos, which min turns
            // into the length left, and the second min keeps the removal within it: "a b" drops 2
            // characters after a, then 1 for b.
            const size_t end = std::min(names.find(' '), names.size());
            if (names.substr(0, end) == name) return &entry;
            names.remove_prefix(std::min(end + 1, names.size()));
        }
    }
    return nullptr;
}

}  // namespace orvel
