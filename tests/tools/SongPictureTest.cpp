// orvel-song's pictures run as a user runs them: the README's pictures of
// the piece made again at their stated sizes, a channel's notes in its own
// colour, a render's spectrogram equal to that of the same render read from
// a WAV file, WAV files of every kind it reads, and the mistakes that exit
// with 2 and write nothing.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/SongWriter.h"
#include "tests/support/Fixtures.h"
#include "tests/tools/ToolFolderTest.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::ToolRun;
using testing::writeFile;

// Shifts four bytes in from the most significant end, the byte order of PNG's integer fields. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bits already
// gathered. The caller must see to it that at + 4 bytes are there; pngSize tests for 24 bytes
// before it reads at 16 and 20.
uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// "WxH" of a PNG file, from its IHDR chunk; "not a PNG" otherwise.
std::string pngSize(const std::string& png) {
    // The length 8 is given when the string is made from it, so the literal's closing NUL is not
    // compared.
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    // 24 bytes are the signature (8), the chunk's length (4), its name (4), the width (4) and the
    // height (4). The length test has to come first: compare() throws when its position lies past
    // the end of a string.
    if (png.size() < 24 || png.compare(0, 8, std::string(signature, 8)) != 0 || png.compare(12, 4, "IHDR") != 0)
        return "not a PNG";
    return std::to_string(be32(png, 16)) + "x" + std::to_string(be32(png, 20));
}

// Appends the low `bytes` bytes of v, lowest first: 0x0102 in two bytes becomes 02 01. Higher bits
// are dropped, which leaves a negative 24-bit sample as the three low bytes of its two's
// complement. `bytes` may be 4 at most, since v has no more bits to shift.
void putLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A WAV file of `frames` frames of a 440 Hz sine at half scale.
std::string wave(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames,
                 uint32_t statedBytes = 0) {
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase is worked out in double from the frame number, so no error adds up over the
        // frames. One value serves all channels of a frame, which makes a stereo file the same
        // sound as a mono one.
        const double v = 0.5 * std::sin(2 * M_PI * 440 * i / rate);
        for (int c = 0; c < channels; ++c) {
            // Only tag 3 (float) writes floats, always four bytes, so it has to be given with 32
            // bits. Another tag, such as the 2 of the refused file, gets integer samples and
            // differs from PCM in its header alone.
            if (tag == 3) {
                const float f = static_cast<float>(v);
                uint32_t u;
                std::memcpy(&u, &f, 4);
                putLe(data, u, 4);
            } else {
                // With 16 bits the scale is 32768, so the samples run from -16385 to 16383 and
                // silence is -1. The cast to int32_t before uint32_t keeps the sign bits that
                // putLe then cuts to the sample's width.
                putLe(data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * (1u << (bits - 1)) - 1))), bits / 8);
            }
        }
    }
    // The fields follow in the fixed order of a WAV format chunk, 16 bytes in all: tag, channels,
    // frame rate, bytes a second, bytes a frame, bits a sample. 44100 Hz stereo with 16 bits gives
    // 176400 bytes a second and 4 a frame.
    std::string fmt;
    putLe(fmt, tag, 2);
    putLe(fmt, channels, 2);
    putLe(fmt, rate, 4);
    putLe(fmt, rate * channels * bits / 8, 4);
    putLe(fmt, channels * bits / 8, 2);
    putLe(fmt, bits, 2);
    std::string out = "RIFF";
    // The RIFF size counts what follows this field: WAVE (4), the format chunk with its header (8
    // + 16), the headers of LIST and data (8 + 8), INFO (4) and the samples. The samples therefore
    // start at byte 56 of the file, which the tests that cut or stretch a file rely on.
    putLe(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + 8 + 4 + data.size()), 4);
    out += "WAVEfmt ";
    putLe(out, static_cast<uint32_t>(fmt.size()), 4);
    out += fmt + "LIST";  // a chunk to skip
    putLe(out, 4, 4);
    // Two things in one literal: INFO is the four-byte body of the LIST chunk, and data is the
    // name of the next chunk.
    out += "INFOdata";
    // A statedBytes of 0 means the true size. Another value changes this field alone, so the
    // header can claim more than the file holds.
    putLe(out, statedBytes ? statedBytes : static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

// Adds nothing to its base; gtest takes the suite's name from the class given to TEST_F, so these
// tests get a name of their own.
class SongPicture : public testing::ToolFolderTest {};

constexpr const char* kSounds =
    "[[program]]\n"
    "name = \"beep\"\n"
    "oscMode1 = \"pulse\"\n"
    "oscVolume1 = 100\n";

// The README shows these pictures of the piece, made by these commands.
TEST_F(SongPicture, ReadmePicturesOfThePieceAreMadeAgainAtTheirSizes) {
    const std::string readme = readFile(source("README.md"));
    const struct {
        const char* command;
        const char* file;
        const char* size;
    } pictures[] = {
        {"roll song/piece/piece.score --width 800 --height 400", "docs/piece-roll.png", "800x400"},
        {"spectrogram song/piece/piece.score --width 800 --height 300", "docs/piece-spectrogram.png", "800x300"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file);
        // The README has to hold the command word for word, options in the same order, so a change
        // to a size or a path must be made in both places.
        EXPECT_NE(readme.find(std::string("orvel-song ") + p.command + " -o " + p.file), std::string::npos)
            << "the README does not give the command";
        EXPECT_NE(readme.find(std::string("(") + p.file + ")"), std::string::npos) << "the README does not show it";
        // The committed picture is checked for its dimensions and for staying under 204800 bytes.
        // The picture made below is compared with it by dimensions, not by pixels.
        const std::string committed = readFile(source(p.file));
        EXPECT_EQ(pngSize(committed), p.size);
        EXPECT_LT(committed.size(), 200u * 1024);
        // The README's path is relative to the source tree, so its leading "song/" is replaced
        // with the folder's full name. The position comes from one temporary copy and is used on
        // another with the same text.
        const std::string args = std::string(p.command).replace(std::string(p.command).find("song/"), 5,
                                                                source("song/"));
        const ToolRun r = song(args + " -o " + path("made.png"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(pngSize(readFile(path("made.png"))), p.size);
    }
}

// The pixels of a PNG file, 0xRRGGBB, row by row.
std::vector<uint32_t> pixels(const std::string& file, int& width) {
    // cairo returns a surface even when the file cannot be read, with the error in its status. So
    // the status is tested, not the pointer, and the surface is destroyed on both ways out.
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    std::vector<uint32_t> out;
    // On failure the width stays 0 and the list empty, which the caller notices by its check of
    // the width.
    width = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(s);
        const int height = cairo_image_surface_get_height(s), stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        // Rows are found by the stride, in bytes, because cairo may pad a row beyond width * 4.
        // The mask drops the top byte, which is alpha or unused.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return out;
}

// At 120 a whole note in 4/4 lasts 2 s. Channel 1 plays in the first 2 s and channel 3, after its
// rest, in the next 2 s, so one channel's notes lie in the left half of the picture and the
// other's in the right.
TEST_F(SongPicture, EachChannelsNotesAreDrawnInItsColour) {
    // Channels 1 and 3 play at full velocity; channel 1's colour also
    // appears in the legend, so the notes are told apart by where they lie.
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"),
              "sounds \"s.toml\"\ndivision 96\ntempo 120 4/4\n"
              "channel 1 { program beep  c4:w:v127 }\n"
              "channel 3 { program beep  r:w c6:w:v127 }\n");
    const ToolRun r = song("roll " + path("song.score") + " --width 400 --height 300 -o " + path("r.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int width = 0;
    const std::vector<uint32_t> px = pixels(path("r.png"), width);
    ASSERT_EQ(width, 400);
    // The colour found most often below the legend, in the left and the right half.
    auto mostFrequent = [&](int x0, int x1) {
        std::map<uint32_t, int> count;
        // Starts at row 40, here pixel 16000, to pass over the legend; the remainder by the width
        // is the column.
        for (size_t i = size_t(40) * width; i < px.size(); ++i) {
            const int x = static_cast<int>(i % width);
            if (x >= x0 && x < x1) ++count[px[i]];
        }
        // Not the background or the black-key rows: the brightest of the common colours.
        uint32_t best = 0;
        int bestCount = 0;
        // A colour counts if its red, green and blue add up to more than 300 of 765. If none does,
        // the result is 0. On equal counts the lower colour value wins, since the map is sorted
        // and the test is a strict one.
        for (const auto& [colour, n] : count) {
            const int brightness = int(colour >> 16) + int((colour >> 8) & 0xFF) + int(colour & 0xFF);
            if (brightness > 300 && n > bestCount) {
                best = colour;
                bestCount = n;
            }
        }
        return best;
    };
    // The columns 200 to 229 are left out, so notes that meet near the middle are not counted on
    // the wrong side.
    const uint32_t left = mostFrequent(50, 200), right = mostFrequent(230, 380);
    // Both sides are tested for 0 first: a side without notes would also differ from the other in
    // the last check.
    EXPECT_NE(left, 0u);
    EXPECT_NE(right, 0u);
    EXPECT_NE(left, right) << "both channels drawn in one colour";
}

TEST_F(SongPicture, SpectrogramOfASongIsThatOfItsRender) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"),
              "sounds \"s.toml\"\ndivision 96\ntempo 120 4/4\nchannel 1 { program beep  c4:q e4 g4 c5:h }\n");
    // The pictures can be equal only if the WAV file holds the samples and the length that the
    // spectrogram command makes of the score itself, so --tail and --format here have to agree
    // with that command.
    const ToolRun render = run("orvel-render", "--song " + path("song.score") + " --tail 3 --format float " +
                                                   path("song.wav"));
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const ToolRun a = song("spectrogram " + path("song.score") + " --width 300 --height 200 -o " + path("a.png"));
    const ToolRun b = song("spectrogram " + path("song.wav") + " --width 300 --height 200 -o " + path("b.png"));
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(pngSize(readFile(path("a.png"))), "300x200");
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the bytes of two PNG
    // files.
    EXPECT_TRUE(readFile(path("a.png")) == readFile(path("b.png"))) << "the song and its render differ";
    // A part of it differs.
    const ToolRun c = song("spectrogram " + path("song.wav") + " --seconds 1 --width 300 --height 200 -o " +
                           path("c.png"));
    ASSERT_EQ(c.exitCode, 0) << c.err;
    // Shows that --seconds takes effect, and that the equality above does not hold for just any
    // two pictures.
    EXPECT_FALSE(readFile(path("c.png")) == readFile(path("b.png")));
}

// The last two cases have a data chunk at odds with the file. The cut one keeps 30000 of 80056
// bytes: less the 56 bytes before the samples, that is 29944 bytes or 7486 whole frames. Both must
// still give a picture.
TEST_F(SongPicture, WavFilesOfEveryKindItReads) {
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"16-bit stereo", wave(1, 2, 16, 44100, 20000)},
        {"16-bit mono", wave(1, 1, 16, 44100, 20000)},
        {"24-bit at 48 kHz", wave(1, 2, 24, 48000, 20000)},
        {"32-bit PCM at 8 kHz", wave(1, 1, 32, 8000, 4000)},
        {"32-bit float", wave(3, 2, 32, 44100, 20000)},
        {"a data chunk stating more than the file holds", wave(1, 2, 16, 44100, 20000, 0xFFFFFFF0u)},
        {"a data chunk cut short by the end of the file", wave(1, 2, 16, 44100, 20000).substr(0, 30000)},
    };
    for (const auto& c : cases) {
        writeFile(path("in.wav"), c.file);
        // Without this, the picture of the case before would satisfy the size check when a run
        // writes none.
        fs::remove(path("out.png"));
        const ToolRun r = song("spectrogram " + path("in.wav") + " --width 240 --height 220 -o " + path("out.png"));
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(pngSize(readFile(path("out.png"))), "240x220") << c.what;
    }
    // Mono is the same as that sound on both sides.
    writeFile(path("mono.wav"), wave(1, 1, 16, 44100, 20000));
    writeFile(path("stereo.wav"), wave(1, 2, 16, 44100, 20000));
    ASSERT_EQ(song("spectrogram " + path("mono.wav") + " -o " + path("m.png")).exitCode, 0);
    ASSERT_EQ(song("spectrogram " + path("stereo.wav") + " -o " + path("s.png")).exitCode, 0);
    EXPECT_TRUE(readFile(path("m.png")) == readFile(path("s.png")));
}

TEST_F(SongPicture, MistakesExitWith2AndWriteNothing) {
    writeFile(path("s.toml"), kSounds);
    writeFile(path("song.score"), "sounds \"s.toml\"\nchannel 1 { program beep  c4:q }\n");
    // Each of these files has one property the tool refuses, and is otherwise like those it reads.
    writeFile(path("six.wav"), wave(1, 6, 16, 44100, 100));
    writeFile(path("adpcm.wav"), wave(2, 2, 16, 44100, 100));
    writeFile(path("8bit.wav"), wave(1, 1, 8, 44100, 100));
    writeFile(path("rate.wav"), wave(1, 2, 16, 1000, 100));
    writeFile(path("empty.wav"), wave(1, 2, 16, 44100, 0));
    // The format chunk's body spans bytes 20 to 35, so 30 bytes leave 10 of its 16.
    writeFile(path("cut.wav"), wave(1, 2, 16, 44100, 100).substr(0, 30));
    // The length is given because the header holds NUL bytes, at which the string would otherwise
    // end. It is a MIDI header chunk with no track after it.
    writeFile(path("song.mid"), std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    // Nine seconds a tick: the last note ends after 1818 s.
    writeFile(path("long.score"),
              "sounds \"s.toml\"\ndivision 1\ntempo 9000000us 4/4\nchannel 1 { program beep  c4:1 r:200 c4:1 }\n");
    // Stated and there: 1300 s of 8000 frames a second, mono, in a sparse file.
    writeFile(path("hour.wav"), wave(1, 1, 16, 8000, 1000, 1300 * 16000));
    // 16000 bytes are one second of 16-bit mono at 8000 frames. The 100 extra bytes leave room for
    // the 56 before the samples, so all the stated data is there; the stretched part reads as
    // zeros.
    fs::resize_file(path("hour.wav"), 100 + 1300 * 16000);
    const std::string score = path("song.score");
    const struct {
        std::string args;
        std::string message;  // the start of standard error
    } cases[] = {
        {"roll " + score + " --width 100", "orvel-song: --width: Value 100 not in range 200 to 4096"},
        {"spectrogram " + score + " --height 5000", "orvel-song: --height: Value 5000 not in range 200 to 4096"},
        {"spectrogram " + score + " --seconds 0", "orvel-song: --seconds: Value 0 not in range"},
        {"spectrogram " + score + " --seconds 1201", "orvel-song: --seconds: Value 1201 not in range"},
        {"roll " + path("song.mid"), "orvel-song: " + path("song.mid") + ": a Standard MIDI File"},
        {"spectrogram " + path("six.wav"), "orvel-song: " + path("six.wav") + ": 6 channels (1 or 2 are read)\n"},
        {"spectrogram " + path("adpcm.wav"), "orvel-song: " + path("adpcm.wav") + ": sample format 2 (PCM and float are read)\n"},
        {"spectrogram " + path("8bit.wav"), "orvel-song: " + path("8bit.wav") + ": 8-bit PCM samples"},
        {"spectrogram " + path("rate.wav"), "orvel-song: " + path("rate.wav") + ": 1000 frames a second (8000..384000 are read)\n"},
        {"spectrogram " + path("empty.wav"), "orvel-song: " + path("empty.wav") + ": holds no samples\n"},
        {"spectrogram " + path("cut.wav"), "orvel-song: " + path("cut.wav") + ": the format chunk is cut short\n"},
        {"spectrogram " + path("long.score"),
         "orvel-song: " + path("long.score") + ": the song plays for 1818 s to its last event; a spectrogram covers at most 1200 s"},
        {"spectrogram " + path("hour.wav"),
         "orvel-song: " + path("hour.wav") + ": the file holds 1300 s; a spectrogram covers at most 1200 s"},
        {"roll " + score + " --width 300 -o " + score + " --height", "orvel-song: --height: 1 required"},
    };
    for (const auto& c : cases) {
        fs::remove(path("out.png"));
        // The case that brings its own -o must end in --height, which then lacks its value;
        // anything appended would follow that option.
        const std::string args = c.args.find(" -o ") == std::string::npos ? c.args + " -o " + path("out.png") : c.args;
        const ToolRun r = song(args);
        EXPECT_EQ(r.exitCode, 2) << c.args << ": " << r.err;
        // rfind from position 0 asks whether the message stands at the very start. Where the
        // expected text ends in a newline, the whole first line is fixed.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << ":\n" << r.err;
        EXPECT_FALSE(fs::exists(path("out.png"))) << c.args;
    }
    // The input as the output is refused and left as it was.
    const std::string before = readFile(score);
    // Both commands are given the score as input and output, and the score is read again after
    // each, so a command that truncates the file before it refuses would be noticed.
    for (const char* command : {"roll", "spectrogram"}) {
        const ToolRun r = song(std::string(command) + " " + score + " -o " + score);
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_NE(r.err.find("the song"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(score), before);
    }
    // A missing input is an input error.
    EXPECT_EQ(song("roll " + path("none.bin") + " -o " + path("out.png")).exitCode, 1);
    EXPECT_FALSE(fs::exists(path("out.png")));
    // Help is asked for, so it goes to standard output and exits with 0, unlike the mistakes
    // above.
    for (const char* command : {"roll --help", "spectrogram --help"}) {
        const ToolRun r = song(command);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace orvel
