// What the editor window shows and does, without the window: the sound text
// it shows and where the text comes from (a file, the saved text, the
// built-in sounds), the programs and globals compiled from it, the selected
// program, the program each channel plays, the status line, and the edits.
//
// The text stays the truth: an edit is made on the text shown
// (editSoundText, which changes only that value's text), the text becomes
// the edited one at once, and the caller is told what to send to the
// plug-in: with a file, the file has been replaced and its path is to be set
// again (the plug-in then reloads it between blocks); without one, the new
// text is to be set as the saved text. An edit that fails changes nothing
// and puts its error in the status line.
//
// Single-threaded: the editor calls it from its own thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/ParamReference.h"
#include "authoring/SongWriter.h"
#include "authoring/sound/SoundEdit.h"
#include "plugin/SoundState.h"

namespace orvel {

constexpr int kEditorChannels = 16;

// What an edit asks the editor to send to the plug-in.
struct EditorSend {
    enum class Kind { nothing, soundFile, soundText };
    Kind kind = Kind::nothing;
    std::string value;  // the path for soundFile, the text for soundText
};

class EditorModel {
public:
    enum class Source { builtIn, savedText, file };

    // Starts with the built-in sounds.
    EditorModel();

    // The plug-in's state as the host or the plug-in reports it: the sound
    // file's path (empty: none) and the saved text. A file, when set, is what
    // is shown; without one, a saved text that is not empty; without either,
    // the built-in sounds. A path that is shown already and unchanged on
    // disk is not read again.
    void setPath(const std::string& path);
    void setSavedText(const std::string& text);

    // Reads the file again when its time or size changed since it was last
    // read or written here; true when it did.
    bool followFile();

    // The program channel `channel` (0..15) plays, as the plug-in reports
    // it; out-of-range values are kept and shown as such.
    void setChannelProgram(int channel, int program);
    int channelProgram(int channel) const { return channelPrograms_[channel]; }
    // "N name" (or "N" for a program without a name, "none" for a program
    // that the bank does not hold).
    std::string programLabel(int program) const;

    // The selected program (clamped to the bank; 0 with an empty bank).
    void selectProgram(int program);
    int selected() const { return selected_; }
    const SongWriter::PatchRecord* selectedPatch() const;

    // A byte of the selected program, of the global block; a modulation
    // entry of the selected program. Each makes the edit on the text shown
    // (on the file's text read again when it changed on disk since);
    // on success the text and the compiled sounds are the edited ones and
    // the result says what to send; on failure the status holds the error
    // and the result sends nothing.
    EditorSend setProgramByte(int patchParam, int value);
    EditorSend setGlobalByte(int globalParam, int value);
    EditorSend setModEntry(int entry, const SongWriter::ModEntry& mod);
    EditorSend addModEntry(const SongWriter::ModEntry& mod);
    EditorSend removeModEntry(int entry);

    Source source() const { return source_; }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }
    // The sounds compiled from the text (the last that compiled, when the
    // text shown does not).
    const SongWriter& sounds() const { return sounds_; }
    int programCount() const { return static_cast<int>(sounds_.patches.size()); }
    uint8_t globalByte(int globalParam) const;
    // "built-in sounds", "FILE: N programs", "saved sound text: N programs",
    // or the last error as FILE:LINE:COLUMN: message.
    const std::string& status() const { return status_; }
    // True when the status is an error.
    bool failed() const { return failed_; }

private:
    void showBuiltIn();
    void showText(Source source, const std::string& text);
    void readFile();
    // The name the text goes by in messages.
    std::string textName() const;
    EditorSend edit(const SoundEdit& edit);

    Source source_ = Source::builtIn;
    std::string path_;
    std::string savedText_;
    std::string text_;
    FileStamp stamp_{};
    // Why the file named could not be read (empty when it was): no edit is
    // made then, as it would be made on a text the file no longer holds.
    std::string unreadable_;
    SongWriter sounds_;
    int selected_ = 0;
    int channelPrograms_[kEditorChannels] = {};
    std::string status_;
    bool failed_ = false;
};

// The entry of `table` that lists `name` among its names, or null.
const ParamReference* findReference(std::span<const ParamReference> table, std::string_view name);

}  // namespace orvel
