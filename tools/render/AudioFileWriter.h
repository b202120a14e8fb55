// The renderer's output file, 44100 Hz stereo, of the type its name gives:
//   .flac         FLAC, 16-bit: the samples of the pcm16 WAV, losslessly;
//   .ogg          Ogg Vorbis of those same 16-bit samples (quality 0.5);
//   anything else WAV through our own writer (WavWriter.h), in pcm16 or
//                 float; also standard output.
// The endings are compared without regard to case. FLAC and Ogg Vorbis are
// encoded by libsndfile through its virtual I/O into an OutputFile, so the
// output rules (a temporary renamed into place, devices and FIFOs written
// straight into) are the same for every type. Into a file the FLAC encoder
// goes back at the end to fill in the stream's length and checksum; into a
// stream those writes are dropped and the stream says "length unknown", as
// a FLAC stream may.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/OutputFile.h"
#include "tools/render/WavWriter.h"

namespace orvel {

enum class FileType { Wav, Flac, Ogg };

// The type the output's name asks for: Wav unless it ends in .flac or .ogg.
FileType fileTypeOf(const std::string& path);
// "WAV", "FLAC", "Ogg Vorbis".
const char* fileTypeName(FileType type);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    ~AudioFileWriter();

    // Starts a file of `frames` stereo frames in `out`, which is open; WAV
    // writes its header here. `format` and `rate` matter for WAV only (FLAC
    // and Ogg Vorbis are 44100 Hz). A build without libsndfile (the Windows
    // tools) refuses FLAC and Ogg Vorbis here, with exit code 2.
    bool begin(OutputFile& out, FileType type, SampleFormat format, uint64_t frames, OutputError& error,
               uint32_t rate = kWavRate);
    // Adds `frames` interleaved stereo frames.
    bool write(const float* samples, uint32_t frames, OutputError& error);
    // Ends the encoded stream (FLAC and Ogg write their last blocks here);
    // the OutputFile is committed by its owner afterwards.
    bool finish(OutputError& error);

    // What the virtual I/O of libsndfile reaches; public for its callbacks.
    struct Sink {
        OutputFile* out = nullptr;
        int64_t end = 0;       // bytes appended so far
        int64_t position = 0;  // where libsndfile writes next
        bool failed = false;
        OutputError error;
    };

private:
    OutputFile* out_ = nullptr;
    FileType type_ = FileType::Wav;
    SampleFormat format_ = SampleFormat::Pcm16;
    void* sndfile_ = nullptr;  // SNDFILE*, for FLAC and Ogg
    Sink sink_;
    std::vector<uint8_t> bytes_;
    std::vector<int16_t> shorts_;
};

}  // namespace orvel
