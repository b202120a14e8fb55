// orvel-pack: packs a song image for the player to carry (the format and
// its decoder are in song/PackedImage.h). A build tool: the build runs it on
// the compiled-in song; it is not installed.
//
//   orvel-pack INPUT -o OUTPUT
//   orvel-pack --help
//
// INPUT is any file of at most 64 MiB (in the build, a song image). The
// packed image is decoded again before it is written, and must give back
// the input. OUTPUT is written as OutputFile.h describes: a file goes to a
// temporary in its folder that is renamed into place when complete, so that
// a failed or interrupted run (SIGINT, SIGTERM, SIGHUP) leaves the old file;
// a device or FIFO is written straight into; a terminal, a folder and the
// input are refused.
//
// Exit codes: 0 success, 1 an input or output error or an interruption, 2
// bad arguments, an input above the limit or a refused output. Errors go to
// standard error, prefixed with the program's name.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "authoring/InputFile.h"
#include "song/PackModel.h"
#include "song/PackedImage.h"
#include "tools/common/Interruption.h"
#include "tools/common/OutputFile.h"
#include "tools/pack/PackEncoder.h"

namespace {

using namespace orvel;

constexpr int kExitIo = 1;
constexpr int kExitBadInput = 2;
constexpr size_t kMaxInputSize = kMaxSongImageSize;

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "orvel-pack: %s\n", message.c_str());
    return code;
}

int fail(const OutputError& error) { return fail(error.code, error.message); }

int pack(const std::string& inputPath, const std::string& outputPath) {
    OutputFile out("a packed image");
    OutputError outputError;
    if (!out.resolve(outputPath, outputError) || !out.refuseInput(inputPath, "the input", outputError))
        return fail(outputError);

    std::vector<uint8_t> input;
    InputError inputError;
    if (!readInputFile(inputPath, kMaxInputSize, input, inputError))
        return fail(inputError.kind == InputError::Kind::tooLarge ? kExitBadInput : kExitIo,
                    inputError.message(inputPath));

    // The model is too large for the stack.
    auto model = std::make_unique<PackModel>();
    const std::vector<uint8_t> packed = packImage(input.data(), input.size(), *model);
    std::vector<uint8_t> decoded(input.size());
    const char* error = nullptr;
    const size_t size = unpackImage(packed.data(), packed.size(), decoded.data(), decoded.size(), *model, &error);
    if (error || size != input.size() || decoded != input)
        return fail(kExitIo, inputPath + ": the packed image does not decode to the input (" +
                                 (error ? error : "other bytes") + "); nothing written");

    catchInterruptions();
    auto failed = [&]() {
        if (interrupted())
            return fail(kExitIo, out.kind() == OutputFile::Kind::ReplacedFile ? "interrupted; no output written"
                                                                            : "interrupted; the output is incomplete");
        return fail(outputError);
    };
    if (interrupted() || !out.open(outputError)) return failed();
    if (!out.write(packed.data(), packed.size(), outputError) || interrupted()) return failed();
    if (!out.commit(outputError)) return failed();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Packs a song image (any file of at most 64 MiB) into the player's packed format.", "orvel-pack"};
    app.footer(
        "\nThe packed image is decoded again before it is written and must give back the input.\n"
        "The output: a file, or the file a symbolic link leads to, is written to a temporary in its\n"
        "folder and renamed onto it when complete, so that a failed or interrupted run (SIGINT,\n"
        "SIGTERM, SIGHUP) leaves the old file; a character device or FIFO is written straight into; a\n"
        "terminal, a directory, a block device, a socket and the input are refused.\n"
        "\nExit codes: 0 success, 1 an input or output error or an interruption, 2 bad arguments, an\n"
        "input above 64 MiB or a refused output.\n");
    std::string input, output;
    app.add_option("INPUT", input, "the file to pack")->required()->type_name("FILE");
    app.add_option("-o,--output", output, "the packed image to write")->required()->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvel-pack: %s (see --help)\n", e.what());
        return kExitBadInput;
    }
    try {
        return pack(input, output);
    } catch (const std::bad_alloc&) {
        return fail(kExitBadInput, "out of memory: the input is too large for the memory this process may use");
    } catch (const std::exception& e) {
        return fail(kExitIo, e.what());
    }
}
