// orvel-render: plays a song offline, as the player does, into a WAV file.
//
// Exit codes: 0 success, 1 input/output error, 2 bad arguments or a
// rejected song. A failed run leaves no partial file: the output is written
// to a temporary file beside it and renamed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"
#include "song/SongValidator.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/WavWriter.h"

namespace {

using namespace orvel;

constexpr uint32_t kChunkFrames = 4096;

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-render: %s\n", message.c_str());
    return code;
}

std::string systemError() { return std::strerror(errno); }

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The output: standard output, or a temporary file renamed into place by
// commit() and removed by the destructor unless committed.
struct Output {
    std::string path, temporary;
    std::FILE* file = nullptr;
    bool committed = false;

    bool open(const std::string& target, std::string& error) {
        path = target;
        if (target == "-") {
            file = stdout;
            return true;
        }
        std::vector<char> name(target.begin(), target.end());
        const char suffix[] = ".partial-XXXXXX";
        name.insert(name.end(), suffix, suffix + sizeof suffix);
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            error = target + ": cannot create the output: " + systemError();
            return false;
        }
        temporary = name.data();
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);  // as an ordinary new file, not mkstemp's 0600
        file = fdopen(fd, "wb");
        if (!file) {
            error = target + ": cannot open the output: " + systemError();
            close(fd);
            return false;
        }
        return true;
    }

    bool write(const void* data, size_t size) { return std::fwrite(data, 1, size, file) == size; }

    bool commit(std::string& error) {
        if (file == stdout) {
            if (std::fflush(stdout) != 0) {
                error = "standard output: " + systemError();
                return false;
            }
            return true;
        }
        const int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0) {
            error = path + ": cannot write the output: " + systemError();
            return false;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            error = path + ": cannot rename the output into place: " + systemError();
            return false;
        }
        committed = true;
        return true;
    }

    ~Output() {
        if (file && file != stdout) std::fclose(file);
        if (!temporary.empty() && !committed) std::remove(temporary.c_str());
    }
};

void showProgress(uint64_t done, uint64_t total, int& shown) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (percent == shown) return;
    shown = percent;
    char bar[41];
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

int run(int argc, char** argv) {
    RenderOptions options;
    std::string message;
    switch (parseRenderOptions(argc, argv, options, message)) {
    case ParseOutcome::Help:
    case ParseOutcome::Version:
        std::fputs(message.c_str(), stdout);
        return 0;
    case ParseOutcome::BadArguments:
        return fail(2, message + " (see --help)");
    case ParseOutcome::Run:
        break;
    }

    std::vector<uint8_t> songFile;
    const uint8_t* image = kPieceImage;
    if (!options.songPath.empty()) {
        if (!readWholeFile(options.songPath, songFile))
            return fail(1, options.songPath + ": cannot read: " + systemError());
        std::string error;
        if (!validateSong(songFile.data(), songFile.size(), error))
            return fail(2, options.songPath + ": " + error);
        image = songFile.data();
    }

    auto offline = std::make_unique<OfflinePlayer>();
    if (!offline->open(image, options.seed))
        return fail(2, (options.songPath.empty() ? std::string("the compiled-in song")
                                                 : options.songPath) + ": the song does not parse");

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe becomes a write error

    Output out;
    std::string error;
    if (!out.open(options.output, error)) return fail(1, error);
    const std::string name = options.output == "-" ? "standard output" : options.output;

    const auto header = wavHeader(options.format, options.frames);
    if (!out.write(header.data(), header.size()))
        return fail(1, name + ": cannot write the output: " + systemError());

    const bool progress = isatty(STDERR_FILENO);
    int shown = -1;
    std::vector<float> samples(2 * kChunkFrames);
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; done < options.frames;) {
        if (interrupted) return fail(1, "interrupted; no output written");
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkFrames, options.frames - done));
        offline->render(samples.data(), n);
        bytes.clear();
        appendSamples(options.format, samples.data(), 2 * size_t{n}, bytes);
        if (!out.write(bytes.data(), bytes.size()))
            return fail(1, name + ": cannot write the output: " + systemError());
        done += n;
        if (progress) showProgress(done, options.frames, shown);
    }
    if (!out.commit(error)) return fail(1, error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
