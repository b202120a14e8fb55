// orvel-song: the song tools. Text sources and MIDI files to song images,
// and images back to text sources, MIDI files or a readable summary.
//
//   orvel-song compile SONG.score -o SONG.bin
//   orvel-song import-midi FILE.mid --sounds SOUNDS.toml [--division N] [--no-sustain]
//              [--map-cc FROM=TO]... [--program CHANNEL=PROGRAM]... [--drums PROGRAM] -o SONG.bin
//   orvel-song export-midi SONG -o FILE.mid [--sounds SOUNDS.toml]
//   orvel-song decompile SONG.bin -o DIR [--force]
//   orvel-song info SONG
//   orvel-song set SOUNDS.toml program:N.NAME|globals.NAME VALUE
//   orvel-song params [--markdown]
//   orvel-song roll SONG -o FILE.png [--width W] [--height H]
//   orvel-song spectrogram SONG|FILE.wav -o FILE.png [--seconds S] [--width W] [--height H]
//
// SONG is a song image or a score. Exit codes: 0 success, 1 an input or
// output error or an interruption, 2 bad arguments, bad input (errors as
// FILE:LINE:COLUMN on standard error), a refused output or too little memory
// for the input. Every output is written as OutputFile.h describes: a file
// goes to a temporary in its folder that is renamed into place at the end,
// so that no output file is written when anything fails or a signal
// (SIGINT, SIGTERM, SIGHUP) stops the command; a device or FIFO is written
// straight into; a terminal and every input of the command are refused.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "authoring/FileKind.h"
#include "authoring/InputFile.h"
#include "authoring/MidiFile.h"
#include "authoring/ParamReference.h"
#include "authoring/ScoreText.h"
#include "authoring/SongSource.h"
#include "authoring/SongWriter.h"
#include "authoring/SoundText.h"
#include "song/Song.h"
#include "song/SongValidator.h"
#include "tools/common/Interruption.h"
#include "tools/common/LeftOutHelp.h"
#include "tools/common/OutputFile.h"
#include "tools/song/MidiChoices.h"
#include "tools/song/SongInfo.h"
#include "tools/song/SoundSet.h"
#ifdef ORVEL_PICTURES
#include <memory>

#include "sequencer/OfflinePlayer.h"
#include "sequencer/SongLength.h"
#include "tools/song/PianoRoll.h"
#include "tools/song/Picture.h"
#include "tools/song/Spectrogram.h"
#include "tools/song/WavReader.h"
#endif

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// The line between the two: kExitIo when a read or write fails, kExitBadInput when the arguments
// or the content of an input are at fault. The help text states the codes too, so both must change
// together.
constexpr int kExitIo = 1;
constexpr int kExitBadInput = 2;
constexpr const char* kDecompiledScore = "song.score";
constexpr const char* kDecompiledSounds = "sounds.toml";

// After the options in every --help: what the options cannot say about outputs.
#if defined(_WIN32)
constexpr const char* kOutputHelp =
    "\nOutputs: a file, or the file a symbolic link leads to, is written to NAME.partial-XXXXXX in its\n"
    "folder and put in its place when complete (keeping the old file's attributes), so that a failed\n"
    "or interrupted command (Ctrl-C, Ctrl-Break, a closed console) leaves the old file and nothing\n"
    "beside it; a process ended by force while it writes may leave the NAME.partial-XXXXXX file. A\n"
    "device (NUL, COM1, \\\\.\\NAME) or a named pipe is written straight into. A console, a directory\n"
    "and every input of the command (the score, its sound file, the MIDI file, the --sounds file, the\n"
    "song image) are refused as outputs.\n"
    "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, bad\n"
    "input, a refused output or too little memory for the input.\n";
#else
constexpr const char* kOutputHelp =
    "\nOutputs: a file, or the file a symbolic link leads to, is written to a temporary in its folder\n"
    "and renamed onto it when complete, so that a failed or interrupted command (SIGINT, SIGTERM,\n"
    "SIGHUP) leaves the old file and nothing beside it; a SIGKILL between linking the temporary and\n"
    "renaming it may leave a file NAME.partial-XXXXXX. A character device or FIFO is written straight\n"
    "into. A terminal, a directory, a block device, a socket and every input of the command (the\n"
    "score, its sound file, the MIDI file, the --sounds file, the song image) are refused as outputs.\n"
    "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, bad\n"
    "input, a refused output or too little memory for the input.\n";
#endif

// Returns the code it was given, so that a caller can report and leave in one statement.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-song: %s\n", message.c_str());
    return code;
}

// The formatted errors already carry FILE:LINE:COLUMN, so no program name goes in front of them.
int failSource(const SourceErrors& errors) {
    std::fputs(errors.format().c_str(), stderr);
    return kExitBadInput;
}

// Reads the input at `path` of at most `maxBytes` bytes. Returns 0, or the
// exit code after the message: a file above the limit is bad input, one
// that cannot be read (missing, a folder, a read error) an input error.
template <typename Bytes>
int readBytes(const std::string& path, size_t maxBytes, Bytes& bytes) {
    InputError error;
    if (readInputFile(path, maxBytes, bytes, error)) return 0;
    return fail(error.kind == InputError::Kind::tooLarge ? kExitBadInput : kExitIo, error.message(path));
}

int fail(const OutputError& error) { return fail(error.code, error.message); }

// An input of a command, which no output may be.
struct Input {
    std::string path;  // empty: not given
    const char* role;  // "the score"
};

// Refuses each input that is also `out`.
int refuseInputs(const OutputFile& out, const std::vector<Input>& inputs) {
    // Stops at the first clash. An optional input that was not given has an empty path and is
    // passed over, so callers can list it without testing for it.
    OutputError error;
    for (const Input& input : inputs)
        if (!input.path.empty() && !out.refuseInput(input.path, input.role, error)) return fail(error);
    return 0;
}

// Resolves `path` as `out` and refuses each input as it, before anything is
// read or written.
int prepareOutput(OutputFile& out, const std::string& path, const std::vector<Input>& inputs) {
    // resolve comes first, since refuseInputs needs `out` to stand for a file. A score's sound
    // file is not known yet at this point, so commands that read a score check again with
    // sourceInputs once they have read it.
    OutputError error;
    if (!out.resolve(path, error)) return fail(error);
    return refuseInputs(out, inputs);
}

// What readSongSource read: the score, then its sound file.
std::vector<Input> sourceInputs(const std::vector<std::string>& filesRead) {
    // The position gives the role: index 0 is the score and what follows is its sound file. An
    // empty list refuses nothing.
    std::vector<Input> inputs;
    for (size_t i = 0; i < filesRead.size(); ++i)
        inputs.push_back({filesRead[i], i == 0 ? "the score" : "the score's sound file"});
    return inputs;
}

// Borrows everything: the output and the bytes must outlive the call to writeOutputs. The commands
// build these in the call itself, over locals that stay alive until it returns.
struct Contents {
    OutputFile& out;
    const void* data;
    size_t size;
};

// Writes each output and then commits them all. From the first open on, the
// interrupting signals only stop the command, so that the temporaries are
// removed on the way out.
int writeOutputs(std::initializer_list<Contents> outputs) {
    catchInterruptions();
    OutputError error;
    bool intoStream = false;  // something went into a device or FIFO
    // An interruption is looked for first because it can also be the cause of a failed open or
    // write, and the error itself would then mislead. The wording depends on intoStream, as bytes
    // already sent to a device or FIFO cannot be taken back.
    auto failed = [&]() {
        if (interrupted())
            return fail(kExitIo,
                        intoStream ? "interrupted; the output is incomplete" : "interrupted; no output written");
        return fail(error);
    };
    for (const Contents& c : outputs) {
        if (interrupted() || !c.out.open(error)) return failed();
        // Set after the open and before the write, so that a write stopped half way through a
        // stream already counts as incomplete output.
        intoStream = intoStream || c.out.kind() == OutputFile::Kind::Stream;
        if (!c.out.write(c.data, c.size, error)) return failed();
    }
    // The last look for an interruption: once the commits begin, a signal no longer parts one
    // output from the next. The outputs have been written in full by now, so a write that fails,
    // as on a full disk, comes before any file is replaced.
    if (interrupted()) return failed();
    for (const Contents& c : outputs)
        if (!c.out.commit(error)) return failed();
    return 0;
}

void printWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
}

// Loads SONG, an image or a score, into `song`; `image` holds the image.
// When `out` is given, a score's sound file is refused as it.
int loadSong(const std::string& path, SongWriter& song, std::vector<uint8_t>& image,
             const OutputFile* out = nullptr) {
    std::vector<uint8_t> bytes;
    if (const int code = readBytes(path, kMaxSongImageSize, bytes)) return code;
    // The kind is judged from the bytes, not from the name. A score is compiled in memory, a known
    // foreign format is refused with its own message, and anything else is taken for an image and
    // left to validateSong.
    const FileKind kind = fileKindOf(bytes.data(), bytes.size());
    if (kind == FileKind::score) {
        SourceErrors errors;
        std::vector<std::string> warnings, filesRead;
        const bool read =
            readSongSource(path, std::string(bytes.begin(), bytes.end()), song, errors, &filesRead);
        // Whether the sound file is the output is known only now. The test comes before `read` is
        // looked at, so a clash is reported even when the source has mistakes too.
        if (out)
            if (const int code = refuseInputs(*out, sourceInputs(filesRead))) return code;
        if (!read) return failSource(errors);
        if (!buildSongImage(song, path, image, errors, warnings)) return failSource(errors);
        printWarnings(warnings);
        return 0;
    }
    if (isOtherFormat(kind))
        return fail(kExitBadInput, path + ": " + fileKindMessage(kind));
    std::string error;
    // fromImage is handed only bytes that passed this check; keep the two in this order.
    if (!validateSong(bytes.data(), bytes.size(), error)) return fail(kExitBadInput, path + ": " + error);
    image = std::move(bytes);
    song = SongWriter::fromImage(image.data(), image.size());
    return 0;
}

// Program names from a sound file, for outputs made from an image.
int nameProgramsFrom(const std::string& soundsPath, SongWriter& song) {
    if (soundsPath.empty()) return 0;
    std::string text;
    if (const int code = readBytes(soundsPath, kMaxSoundFileSize, text)) return code;
    // A second SongWriter, so that only the names reach the song and its own sounds stay as they
    // are.
    SongWriter sounds;
    SourceErrors errors;
    if (!readSounds(soundsPath, text, sounds, errors)) return failSource(errors);
    // Programs are matched by position up to the shorter list: with 10 programs in the song and 8
    // in the file, 0 to 7 take the file's names, empty ones included, and 8 and 9 keep theirs.
    for (size_t p = 0; p < song.patches.size() && p < sounds.patches.size(); ++p)
        song.patches[p].name = sounds.patches[p].name;
    return 0;
}

int compileCommand(const std::string& source, const std::string& output) {
    OutputFile out("a song image");
    // The output is checked twice: here against the score, before any work, and after reading
    // against the sound file that the score names.
    if (const int code = prepareOutput(out, output, {{source, "the score"}})) return code;
    SongWriter song;
    SourceErrors errors;
    std::vector<std::string> filesRead;
    const bool read = readSongSource(source, song, errors, &filesRead);
    if (const int code = refuseInputs(out, sourceInputs(filesRead))) return code;
    if (!read) return failSource(errors);
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    // A source that reads well can still fail here. Warnings are printed only once the image is
    // made; a failure prints the errors alone.
    if (!buildSongImage(song, source, image, errors, warnings)) return failSource(errors);
    printWarnings(warnings);
    return writeOutputs({{out, image.data(), image.size()}});
}

int importMidiCommand(const std::string& midiPath, const std::string& soundsPath, int32_t division,
                      const MidiChoices& choices, const std::string& output) {
    OutputFile out("a song image");
    if (const int code =
            prepareOutput(out, output, {{midiPath, "the MIDI file"}, {soundsPath, "the sound file"}}))
        return code;
    std::vector<uint8_t> file;
    std::string error, soundsText;
    if (const int code = readBytes(midiPath, kMaxMidiFileSize, file)) return code;
    // Two kinds get a message of their own, the first with the command that goes the other way.
    // Files of other kinds go on to importMidi, which reports what is wrong with them.
    const FileKind kind = fileKindOf(file.data(), file.size());
    if (kind == FileKind::songImage)
        return fail(kExitBadInput,
                    midiPath + ": a song image, not a MIDI file: `orvel-song export-midi` makes one of it");
    if (kind == FileKind::score) return fail(kExitBadInput, midiPath + ": " + fileKindMessage(kind));
    if (const int code = readBytes(soundsPath, kMaxSoundFileSize, soundsText)) return code;
    SongWriter song;
    SourceErrors errors;
    // The song starts as what the sound file holds, and importMidi then works on the same object.
    // This must also come before midiOptions, which needs the number of programs.
    if (!readSounds(soundsPath, soundsText, song, errors)) return failSource(errors);
    MidiImportOptions options;
    if (!midiOptions(choices, song.patches.size(), options, error)) return fail(kExitBadInput, error);
    // 0 when --division was not given, which leaves the file's own division.
    options.timeDivision = division;
    MidiImportSummary summary;
    if (!importMidi(file, options, song, summary, error)) return fail(kExitBadInput, midiPath + ": " + error);
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    if (!buildSongImage(song, midiPath, image, errors, warnings)) return failSource(errors);
    printWarnings(warnings);
    // An empty line means there is nothing to report. The summary goes to standard error and does
    // not change the exit code.
    const std::string line = summary.line();
    if (!line.empty()) std::fprintf(stderr, "orvel-song: %s: %s\n", midiPath.c_str(), line.c_str());
    return writeOutputs({{out, image.data(), image.size()}});
}

int exportMidiCommand(const std::string& songPath, const std::string& soundsPath, const std::string& output) {
    OutputFile out("a MIDI file");
    if (const int code = prepareOutput(out, output, {{songPath, "the song"}, {soundsPath, "the sound file"}}))
        return code;
    SongWriter song;
    std::vector<uint8_t> image;
    // Passing `out` lets loadSong refuse a score's sound file as the output; the check above knew
    // only the paths on the command line.
    if (const int code = loadSong(songPath, song, image, &out)) return code;
    // Must follow the load, which assigns `song` anew for an image and would drop the names.
    if (const int code = nameProgramsFrom(soundsPath, song)) return code;
    MidiExportSummary changes;
    const std::vector<uint8_t> midi = exportMidi(song, changes);
    // Changed values are warnings only: the MIDI file is still written, and they do not alter the
    // exit code.
    for (const std::string& line : changes.lines())
        std::fprintf(stderr, "%s: warning: %s\n", songPath.c_str(), line.c_str());
    return writeOutputs({{out, midi.data(), midi.size()}});
}

int decompileCommand(const std::string& songPath, const std::string& dir, bool force) {
    std::vector<uint8_t> image;
    if (const int code = readBytes(songPath, kMaxSongImageSize, image)) return code;
    const FileKind kind = fileKindOf(image.data(), image.size());
    // Unlike loadSong, this refuses a score. `binary` passes, so that data not recognised as an
    // image still gets validateSong's message.
    if (kind != FileKind::songImage && kind != FileKind::binary)
        return fail(kExitBadInput, songPath + ": " + fileKindMessage(kind));
    std::string error;
    if (!validateSong(image.data(), image.size(), error)) return fail(kExitBadInput, songPath + ": " + error);
    const SongWriter song = SongWriter::fromImage(image.data(), image.size());
    const fs::path folder(dir);
    const fs::path scorePath = folder / kDecompiledScore, soundsPath = folder / kDecompiledSounds;
    std::error_code ec;
    // The error code is not tested by itself: what counts is that a folder stands there
    // afterwards. ec only picks the wording of the message, and it may be clear when something
    // else has the name.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        return fail(kExitIo, dir + ": cannot create the folder: " +
                                 (ec ? ec.message() : std::string("it is there and is not a folder")));
    // Both outputs are checked before either is written.
    OutputFile scoreOut("a score"), soundsOut("a sound file");
    // The pairs hold pointers, so that the OutputFile objects declared above are resolved
    // themselves and not copies. Without --force, an existing file of either name ends the command
    // before either is touched.
    for (auto [out, p] : {std::pair{&scoreOut, &scorePath}, std::pair{&soundsOut, &soundsPath}}) {
        if (const int code = prepareOutput(*out, p->string(), {{songPath, "the song image"}})) return code;
        if (!force && fs::exists(*p)) return fail(kExitBadInput, p->string() + " exists; --force replaces it");
    }
    const std::string sounds = writeSounds(song);
    // The score names its sound file by the bare file name, not by soundsPath, as both go into one
    // folder.
    const std::string score = writeScore(song, kDecompiledSounds);
    return writeOutputs({{soundsOut, sounds.data(), sounds.size()}, {scoreOut, score.data(), score.size()}});
}

int infoCommand(const std::string& songPath) {
    SongWriter song;
    std::vector<uint8_t> image;
    if (const int code = loadSong(songPath, song, image)) return code;
    printSongInfo(stdout, songPath, song, image);
    return 0;
}

#ifdef ORVEL_PICTURES
// The pictures. Each is drawn whole in memory and then written as every
// output is.

// What a spectrogram of a song shows by default: up to the step of its last
// event and this much of the sound dying away after it.
constexpr uint64_t kSpectrogramTailFrames = 3 * 44100;
// The longest span a spectrogram covers: the render costs time in
// proportion to it.
constexpr double kMaxSpectrogramSeconds = 1200;
// kSpectrogramTailFrames counts at this rate too, 3 s being 132300 frames, so the two must change
// together.
constexpr uint32_t kSongRate = 44100;
// Also how often the loops look for an interruption: 4096 frames are about 93 ms of sound at 44100
// Hz.
constexpr size_t kChunkFrames = 4096;

int rollCommand(const std::string& songPath, int width, int height, const std::string& output) {
    OutputFile out("a PNG picture");
    if (const int code = prepareOutput(out, output, {{songPath, "the song"}})) return code;
    SongWriter song;
    std::vector<uint8_t> image, png;
    if (const int code = loadSong(songPath, song, image, &out)) return code;
    std::string error;
    const bool drawn = drawPianoRoll(song, width, height, png, error);
    // Runs before the result is tested, so the libraries are released on failure as well.
    releasePictureLibraries();
    if (!drawn) return fail(kExitIo, error);
    return writeOutputs({{out, png.data(), png.size()}});
}

int spectrogramCommand(const std::string& inputPath, double seconds, int width, int height,
                       const std::string& output) {
    OutputFile out("a PNG picture");
    // Decided first, as it chooses both the role named in a refusal and the reader used below. A
    // path that is not a regular file, such as a FIFO, counts as a song here.
    const bool wave = WavReader::looksLikeWave(inputPath);
    if (const int code = prepareOutput(out, output, {{inputPath, wave ? "the WAV file" : "the song"}}))
        return code;
    Spectrogram picture;
    std::string error;
    std::vector<float> samples(2 * kChunkFrames);
    // Rendering can take long, so signals are caught from here on and looked for once a block.
    // They no longer end the process by themselves, so a long step added here needs its own check.
    // writeOutputs makes the same call again.
    catchInterruptions();
    auto stopped = [&]() { return fail(kExitIo, "interrupted; no output written"); };
    if (wave) {
        WavReader reader;
        if (!reader.open(inputPath, error)) return fail(kExitBadInput, error);
        uint64_t frames = reader.frames();
        // --seconds shortens a file but does not lengthen it: 30 asked of a 10 s file draws 10 s.
        // With no length given, a file over the limit is refused and not cut silently.
        if (seconds > 0) frames = std::min<uint64_t>(frames, static_cast<uint64_t>(std::llround(seconds * reader.rate())));
        else if (frames > static_cast<uint64_t>(kMaxSpectrogramSeconds * reader.rate())) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%s: the file holds %.0f s; a spectrogram covers at most %.0f s (--seconds S draws the "
                          "first S)",
                          inputPath.c_str(), static_cast<double>(frames) / reader.rate(), kMaxSpectrogramSeconds);
            return fail(kExitBadInput, text);
        }
        if (!picture.init(reader.rate(), frames, width, height, error)) return fail(kExitIo, error);
        for (uint64_t done = 0; done < frames;) {
            if (interrupted()) return stopped();
            // The last block is shortened so that no more than `frames` are read. read may also
            // return fewer than asked, so `done` advances by what came.
            const size_t n = reader.read(samples.data(), static_cast<size_t>(std::min<uint64_t>(kChunkFrames, frames - done)));
            if (n == 0) break;
            picture.add(samples.data(), n);
            done += n;
        }
        // read returns 0 both at the end and on an error, so the difference is asked for here. A
        // broken read gives an error, not a picture with a silent end.
        if (reader.failed(error)) return fail(kExitIo, error);
    } else {
        SongWriter song;
        std::vector<uint8_t> image;
        if (const int code = loadSong(inputPath, song, image, &out)) return code;
        auto offline = std::make_unique<OfflinePlayer>();
        // The 0 is the seed of the reproducible mode that the help text describes.
        if (!offline->open(image.data(), 0)) return fail(kExitBadInput, inputPath + ": the song does not parse");
        uint64_t frames = static_cast<uint64_t>(std::llround(seconds * kSongRate));
        if (seconds <= 0) {
            const uint64_t end = songEndFrame(offline->player.songIndex);
            const uint64_t most = static_cast<uint64_t>(kMaxSpectrogramSeconds * kSongRate);
            // The tail is taken from the constant instead of added to `end`, so the test cannot
            // overflow. The limit is 52920000 frames and the tail 132300, so the last event may
            // lie at frame 52787700, or 1197 s, at the latest.
            if (end > most - kSpectrogramTailFrames) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "%s: the song plays for %.0f s to its last event; a spectrogram covers at most "
                              "%.0f s (--seconds S draws the first S)",
                              inputPath.c_str(), static_cast<double>(end) / kSongRate, kMaxSpectrogramSeconds);
                return fail(kExitBadInput, text);
            }
            frames = end + kSpectrogramTailFrames;
        }
        if (!picture.init(kSongRate, frames, width, height, error)) return fail(kExitIo, error);
        // There is no end of file to stop at: the loop renders exactly `frames`, also past the
        // song's last event when --seconds asks for more.
        for (uint64_t done = 0; done < frames;) {
            if (interrupted()) return stopped();
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, frames - done));
            offline->render(samples.data(), n);
            picture.add(samples.data(), n);
            done += n;
        }
    }
    std::vector<uint8_t> png;
    const bool drawn = picture.draw(png, error);
    releasePictureLibraries();
    if (!drawn) return fail(kExitIo, error);
    return writeOutputs({{out, png.data(), png.size()}});
}
#endif

}  // namespace

// Works in three stages: the commands' options are declared and bound to the variables here, the
// command line is parsed in a try of its own, and the command that was named is run. What the
// command returns becomes the exit code.
int main(int argc, char** argv) {
    CLI::App app{"The song tools: text sources and MIDI files to song images and back, and songs as pictures.",
                 "orvel-song"};
    // The same options on every system: CLI11 would take /NAME for --NAME on
    // Windows, and so an absolute path such as /tmp/x.wav for an option.
    app.allow_windows_style_options(false);
    app.footer(std::string(kOutputHelp) + kLeftOutHelp);
    app.set_version_flag("--version", std::string("orvel-song ") + ORVEL_VERSION);
    // Exactly one command a run, which is what lets the commands share the variables below:
    // several bind `songPath`, but only the one that was named fills it.
    app.require_subcommand(1);

    std::string source, output, songPath, midiPath, soundsPath, dir;
    // 0 means not given; the range check on --division keeps a user from giving 0 itself.
    int32_t division = 0;
    bool force = false;

    CLI::App* compile = app.add_subcommand("compile", "compile a score and its sound file into a song image");
    compile->add_option("SOURCE", source, "the score")->required()->type_name("FILE");
    compile->add_option("-o,--output", output, "the song image to write")->required()->type_name("FILE");

    CLI::App* import = app.add_subcommand("import-midi", "a Standard MIDI File and a sound file to a song image");
    import->add_option("MIDI", midiPath, "format 0 or 1 MIDI file")->required()->type_name("FILE");
    import->add_option("--sounds", soundsPath, "programs, globals and speech texts")->required()->type_name("FILE");
    import->add_option("--division", division, "ticks per quarter note of the image (default: the file's)")
        ->type_name("NUMBER")->check(CLI::Range(1, kMaxTimeDivision));
    import->add_option("-o,--output", output, "the song image to write")->required()->type_name("FILE");
    // The repeatable options take one value each time: allow_extra_args(false) keeps --map-cc 7=1
    // from swallowing the argument after it, such as the MIDI file, and take_all collects the
    // values of the repetitions. They stay as given until midiOptions turns them into import
    // options, once the number of programs is known.
    MidiChoices midiChoices;
    import->add_flag("--no-sustain", midiChoices.noSustain,
                     "keep the notes as written (by default the sustain pedal, controller 64, holds the "
                     "notes released under it until it comes up)");
    import->add_option("--map-cc", midiChoices.mapCc,
                       "the file's controller FROM (0..119: 7 volume, 10 pan, 11 expression, 91 reverb...) "
                       "to the song's controller TO (1..7); repeatable")
        ->type_name("FROM=TO")->allow_extra_args(false)->take_all();
    import->add_option("--program", midiChoices.programs,
                       "channel CHANNEL (1..16) plays PROGRAM of the sound file throughout, in place of the "
                       "file's program changes; repeatable")
        ->type_name("CHANNEL=PROGRAM")->allow_extra_args(false)->take_all();
    import->add_option("--drums", midiChoices.drums,
                       "the General MIDI drum channel, 10, plays PROGRAM of the sound file throughout")
        ->type_name("PROGRAM")->check(CLI::Range(0, 127));

    // `export` is a reserved word in C++, hence the longer name.
    CLI::App* exportCmd = app.add_subcommand("export-midi", "a song to a format 1 MIDI file");
    exportCmd->add_option("SONG", songPath, "song image or score")->required()->type_name("FILE");
    exportCmd->add_option("--sounds", soundsPath, "sound file whose program names name the tracks")->type_name("FILE");
    exportCmd->add_option("-o,--output", output, "the MIDI file to write")->required()->type_name("FILE");

    CLI::App* decompile = app.add_subcommand("decompile", "a song image back to a score and a sound file");
    decompile->add_option("SONG", songPath, "song image")->required()->type_name("FILE");
    // -o names a folder here, so it fills `dir` and not `output`.
    decompile->add_option("-o,--output", dir, "folder for song.score and sounds.toml")->required()->type_name("DIR");
    decompile->add_flag("--force", force, "replace files that exist");
    // These two have nothing of their own to add; import-midi and export-midi put their notes in
    // front of the same text.
    for (CLI::App* writer : {compile, decompile}) writer->footer(kOutputHelp);
    import->footer(
        "\nThe file's controllers 1..7 go to the song's 1..7 and every other controller is dropped\n"
        "(counted in the summary), unless --map-cc maps it. A channel without a program change plays\n"
        "program 0, as the engine starts every channel. The sustain pedal's own messages are not\n"
        "kept; with --no-sustain they are dropped like any controller that is not mapped.\n" +
        std::string(kOutputHelp));
    exportCmd->footer(
        "\nValues a MIDI file cannot hold (data bytes above 127, which an image may store, tempos\n"
        "outside 1..16777215 us, a numerator of 0, a denominator that is no power of two) are\n"
        "written as the nearest it can hold, with one warning a kind that counts them and names the\n"
        "first (channel 1..16 and tick); such a file imports back to another image.\n" +
        std::string(kOutputHelp));

    CLI::App* info = app.add_subcommand("info", "a readable summary of a song");
    info->add_option("SONG", songPath, "song image or score")->required()->type_name("FILE");

    std::string target, value;
    CLI::App* set = app.add_subcommand("set", "change one value of a sound file in place, keeping its comments");
    set->add_option("FILE", soundsPath, "the sound file")->required()->type_name("FILE");
    set->add_option("TARGET", target, "program:N.NAME or globals.NAME")->required()->type_name("TARGET");
    // Kept as text, because a name is as valid as a number; soundSetCommand tells them apart.
    set->add_option("VALUE", value, "a number or a name of the parameter's values")->required()->type_name("VALUE");
    set->footer(kSoundSetHelp);

#ifdef ORVEL_PICTURES
    // The defaults of both picture commands; the option texts below repeat the numbers by hand and
    // must follow a change.
    int width = 1200, height = 600;
    // 0 means not given, which spectrogramCommand tests for; --seconds itself starts at 0.1.
    double seconds = 0;
    CLI::App* roll = app.add_subcommand("roll", "a piano roll of a song as a PNG picture");
    roll->add_option("SONG", songPath, "song image or score")->required()->type_name("FILE");
    CLI::App* spectrogram =
        app.add_subcommand("spectrogram", "a spectrogram of a song's render or a WAV file, with its loudness");
    spectrogram->add_option("SONG", songPath, "song image, score or WAV file")->required()->type_name("FILE");
    spectrogram->add_option("--seconds", seconds, "draw the first S seconds (default: the song to its last "
                                                  "event and 3 s more; a WAV file whole)")
        ->type_name("S")->check(CLI::Range(0.1, kMaxSpectrogramSeconds));
    for (CLI::App* picture : {roll, spectrogram}) {
        picture->add_option("-o,--output", output, "the PNG file to write")->required()->type_name("FILE");
        picture->add_option("--width", width, "in pixels (default 1200)")
            ->type_name("W")->check(CLI::Range(kMinPictureSide, kMaxPictureSide));
        picture->add_option("--height", height, "in pixels (default 600)")
            ->type_name("H")->check(CLI::Range(kMinPictureSide, kMaxPictureSide));
    }
    roll->footer(
        "\nTime runs left to right in ticks over the whole song, keys bottom to top over the range the\n"
        "notes use; one colour a channel (the legend names the channels with notes), a note's opacity\n"
        "its velocity. Bars are numbered and beats marked from the song's time signatures; beneath the\n"
        "roll, a lane for each controller 1..7 the song uses and one for pitch bends.\n" +
        std::string(kOutputHelp));
    spectrogram->footer(
        "\nA song is rendered as the player plays it, in reproducible mode (seed 0), as orvel-render\n"
        "renders it; a WAV file (16, 24 or 32-bit PCM or 32-bit float, 1 or 2 channels, read from a\n"
        "regular file) is drawn as it is. Frequencies from 20 Hz to 20 kHz on a logarithmic scale,\n"
        "levels from -80 to 0 dB of full scale; the white curve is the short-term loudness (3 s\n"
        "windows, every 100 ms) on the right-hand scale, -60 to 0 LUFS. At most 1200 s are drawn.\n" +
        std::string(kOutputHelp));
#endif

    bool markdown = false;
    CLI::App* params = app.add_subcommand("params", "every sound parameter: its values and what they do");
    params->add_flag("--markdown", markdown, "as Markdown tables (the README's reference)");

    // CLI11 throws Success when the line only asked for help or the version, and app.exit prints
    // that and gives 0. Success is itself a ParseError, so it has to be caught first. Other parse
    // errors are printed in this program's own form and give 2 in place of CLI11's own codes.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvel-song: %s (see --help)\n", e.what());
        return kExitBadInput;
    }
    // A subcommand tests true when it was named, and only one can be, so the order of the tests
    // does not matter. Commands report through their return codes; the handlers take what is
    // thrown, such as a filesystem error. bad_alloc is a std::exception too, so its handler must
    // stay first, or running out of memory would give 1 instead of 2.
    try {
        if (*compile) return compileCommand(source, output);
        if (*import) return importMidiCommand(midiPath, soundsPath, division, midiChoices, output);
        if (*exportCmd) return exportMidiCommand(songPath, soundsPath, output);
        if (*decompile) return decompileCommand(songPath, dir, force);
        if (*info) return infoCommand(songPath);
        if (*set) return soundSetCommand(soundsPath, target, value);
#ifdef ORVEL_PICTURES
        if (*roll) return rollCommand(songPath, width, height, output);
        if (*spectrogram) return spectrogramCommand(songPath, seconds, width, height, output);
#endif
        if (*params) {
            const std::string text = markdown ? paramReferenceMarkdown() : paramReferenceText();
            std::fwrite(text.data(), 1, text.size(), stdout);
            // Standard output is buffered, so a full disk may show only at the flush; ferror
            // catches a failure from an earlier write.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : fail(kExitIo, "cannot write the reference");
        }
    } catch (const std::bad_alloc&) {
        // Every output's destructor has removed its temporary on the way here.
        return fail(kExitBadInput, "out of memory: the input is too large for the memory this process may use");
    } catch (const std::exception& e) {
        return fail(kExitIo, e.what());
    }
    // The parser refuses a line without a command, so this is reached only if a command is
    // declared above but has no test here; it then does not pass for a success.
    return kExitBadInput;
}
