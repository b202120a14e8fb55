/*
 * Writes stereo float samples to an OutputFile by one of two paths. WAV sends a header and then
 * converted samples straight to the file. FLAC and Ogg Vorbis hand 16-bit samples to libsndfile,
 * which calls back into the sink functions here, and these keep the write position, the end and
 * the first error in the writer's Sink. The calls go begin, write as often as needed, then finish,
 * which is where a late failure of the encoder shows.
 */
#include "tools/render/AudioFileWriter.h"

#if ORVEL_TOOLS_EXTRAS
#include <sndfile.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orvel {

namespace {

// The ending must be given in lower case, since only the path's characters are lowered. For
// "A.FLAC" and ".flac" the comparison starts at index 6 - 5 = 1; the size check keeps that
// subtraction from wrapping for shorter paths.
bool endsWith(const std::string& path, const char* ending) {
    const std::string e(ending);
    if (path.size() < e.size()) return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - e.size() + i])) != e[i]) return false;
    return true;
}

#if ORVEL_TOOLS_EXTRAS
using Sink = AudioFileWriter::Sink;

sf_count_t sinkLength(void* user) { return static_cast<Sink*>(user)->end; }

// A target before the start is refused and leaves the position alone. One past the end is accepted
// here and fails only when something is written there.
sf_count_t sinkSeek(sf_count_t offset, int whence, void* user) {
    Sink& s = *static_cast<Sink*>(user);
    const sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.end : 0;
    if (base + offset < 0) return -1;
    s.position = base + offset;
    return s.position;
}

sf_count_t sinkRead(void*, sf_count_t, void*) { return 0; }  // written only

sf_count_t sinkWrite(const void* data, sf_count_t count, void* user) {
    Sink& s = *static_cast<Sink*>(user);
    // After a failure nothing more reaches the file, so s.error keeps the first reason.
    if (s.failed) return 0;
    const auto size = static_cast<size_t>(count);
    const char* bytes = static_cast<const char*>(data);
    int64_t at = s.position;
    // A part of the file written before (a header filled in at the end):
    // rewritten in a file, dropped in a stream.
    if (at < s.end) {
        const size_t before = static_cast<size_t>(std::min<int64_t>(s.end - at, count));
        if (s.out->seekable() && !s.out->writeAt(static_cast<unsigned long long>(at), bytes, before, s.error)) {
            s.failed = true;
            return 0;
        }
        at += static_cast<int64_t>(before);
        bytes += before;
    }
    if (at > s.end) {
        // A gap past the end: not something the encoders do.
        s.failed = true;
        s.error = {1, s.out->name() + ": the encoder skipped part of the output"};
        return 0;
    }
    // With end 100, position 90 and count 30, the first 10 bytes overlap and the other 20 are
    // appended, leaving both end and position at 120. A rewrite wholly inside the file has a rest
    // of 0 and leaves the end as it was.
    const size_t rest = size - static_cast<size_t>(at - s.position);
    if (rest > 0 && !s.out->write(bytes, rest, s.error)) {
        s.failed = true;
        return 0;
    }
    s.end += static_cast<int64_t>(rest);
    s.position += count;
    return count;
}

sf_count_t sinkTell(void* user) { return static_cast<Sink*>(user)->position; }

// Ogg Vorbis from 0 (smallest) to 1 (best): 0.5 is transparent for most music.
constexpr double kVorbisQuality = 0.5;
#endif

}  // namespace

FileType fileTypeOf(const std::string& path) {
    if (endsWith(path, ".flac")) return FileType::Flac;
    if (endsWith(path, ".ogg")) return FileType::Ogg;
    return FileType::Wav;
}

const char* fileTypeName(FileType type) {
    switch (type) {
        case FileType::Flac: return "FLAC";
        case FileType::Ogg: return "Ogg Vorbis";
        case FileType::Wav: break;
    }
    return "WAV";
}

// Still open only if finish was not called. Closing can write through the sink, so the OutputFile
// must outlive the writer in that case.
AudioFileWriter::~AudioFileWriter() {
#if ORVEL_TOOLS_EXTRAS
    if (sndfile_) sf_close(static_cast<SNDFILE*>(sndfile_));
#endif
}

bool AudioFileWriter::begin(OutputFile& out, FileType type, SampleFormat format, uint64_t frames,
                            OutputError& error, uint32_t rate) {
    out_ = &out;
    type_ = type;
    format_ = format;
    if (type == FileType::Wav) {
        // The header goes out before any sample and is not corrected later, so the frame count
        // must be known by now.
        const auto header = wavHeader(format, frames, rate);
        return out.write(header.data(), header.size(), error);
    }
#if ORVEL_TOOLS_EXTRAS
    sink_.out = &out;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kWavRate);
    info.channels = 2;
    info.format = type == FileType::Flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    static SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    // libsndfile keeps the address of sink_ until the close, so the writer must stay where it is;
    // its deleted copy operations see to that.
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink_);
    if (!file) {
        // The sink's error comes first because it holds the output file's own reason, where
        // libsndfile knows only that a write fell short.
        if (sink_.failed) error = sink_.error;
        else error = {1, out.name() + ": cannot start the " + fileTypeName(type) + " encoder: " + sf_strerror(nullptr)};
        return false;
    }
    sndfile_ = file;
    if (type == FileType::Ogg) {
        double quality = kVorbisQuality;
        // The quality has to be set before the first samples are written.
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
#else
    error = {2, out.name() + ": this build writes WAV files only, not " + fileTypeName(type)};
    return false;
#endif
}

bool AudioFileWriter::write(const float* samples, uint32_t frames, OutputError& error) {
    const size_t count = 2 * size_t{frames};
    if (type_ == FileType::Wav) {
        bytes_.clear();
        appendSamples(format_, samples, count, bytes_);
        return out_->write(bytes_.data(), bytes_.size(), error);
    }
#if ORVEL_TOOLS_EXTRAS
    // The 16-bit samples the player plays, clamp included.
    shorts_.resize(count);
    for (size_t i = 0; i < count; ++i) shorts_[i] = pcm16Sample(samples[i]);
    auto* file = static_cast<SNDFILE*>(sndfile_);
    // This call counts frames, not single samples, so it is compared with frames rather than
    // count.
    if (sf_writef_short(file, shorts_.data(), frames) != static_cast<sf_count_t>(frames)) {
        error = sink_.failed ? sink_.error
                             : OutputError{1, out_->name() + ": cannot encode the output: " + sf_strerror(file)};
        return false;
    }
    return true;
#else
    error = {2, out_->name() + ": this build writes WAV files only"};
    return false;
#endif
}

bool AudioFileWriter::finish(OutputError& error) {
    if (!sndfile_) return true;
#if ORVEL_TOOLS_EXTRAS
    auto* file = static_cast<SNDFILE*>(sndfile_);
    // Cleared before the close, so that the destructor does not close the same handle again.
    sndfile_ = nullptr;
    const int closed = sf_close(file);
    // Looked at only after sf_close, whose last writes also pass through the sink and can fail
    // there.
    if (sink_.failed) {
        error = sink_.error;
        return false;
    }
    if (closed != 0) {
        error = {1, out_->name() + ": cannot finish the " + std::string(fileTypeName(type_)) + " stream"};
        return false;
    }
#else
    (void)error;
#endif
    return true;
}

}  // namespace orvel
