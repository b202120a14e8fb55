// Packed song images: every song the build compiles and every golden image
// packs and unpacks to the same bytes into a buffer of exactly its size;
// the inputs at the edges of the coder (nothing, one byte, long runs, noise,
// repeats beyond the match window); a table of hostile streams, each refused
// with its message; every flipped bit of a stream either refused or decoded
// to the very image; and orvel-pack run as the build runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "song/PackModel.h"
#include "song/PackedImage.h"
#include "song/piece/PieceImage.h"
#include "tests/support/Golden.h"
#include "tools/pack/PackEncoder.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The model is too large for the stack; one serves every test, as one
// serves the encoder and the decoder of orvel-pack.
PackModel& model() {
    static const std::unique_ptr<PackModel> m = std::make_unique<PackModel>();
    return *m;
}

Bytes pack(const Bytes& data) { return packImage(data.data(), data.size(), model()); }

struct Unpacked {
    size_t size;
    const char* error;
    Bytes out;
};

// Unpacks into a buffer of `capacity` bytes followed by a guard that must
// stay untouched.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

Unpacked unpack(const Bytes& packed, size_t capacity) {
    Bytes buffer(capacity + kGuard, kGuardByte);
    const char* error = "not set";
    const size_t size = unpackImage(packed.data(), packed.size(), buffer.data(), capacity, model(), &error);
    for (size_t i = capacity; i < buffer.size(); ++i)
        if (buffer[i] != kGuardByte) ADD_FAILURE() << "byte " << i << " written past the capacity " << capacity;
    buffer.resize(error ? 0 : size);
    return {size, error, buffer};
}

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expectRoundTrip(const std::string& name, const Bytes& data) {
    const Bytes packed = pack(data);
    ASSERT_GE(packed.size(), kPackedHeaderSize + 1) << name;
    const Unpacked u = unpack(packed, data.size());
    EXPECT_EQ(u.error, nullptr) << name << ": " << u.error;
    EXPECT_EQ(u.size, data.size()) << name;
    EXPECT_TRUE(u.out == data) << name << ": the decoded bytes differ";
}

Bytes pieceImage() { return Bytes(kPieceImage, kPieceImage + kPieceImageSize); }

// ---------------------------------------------------------------- round trips

TEST(PackedImage, EverySongOfTheBuildRoundTrips) {
    std::vector<std::pair<std::string, Bytes>> songs = {{"piece", pieceImage()}};
    for (const fs::path& folder : {fs::path(ORVEL_SONGS_DIR), fs::path(ORVEL_SOURCE_DIR) / "tests/fuzz/corpus/song"})
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".bin") songs.emplace_back(entry.path().string(), fileBytes(entry.path()));
    ASSERT_GE(songs.size(), 5u) << "the speech demo and the song seeds are missing";
    for (const auto& [name, image] : songs) {
        ASSERT_FALSE(image.empty()) << name;
        expectRoundTrip(name, image);
    }
}

TEST(PackedImage, GoldenImagesRoundTrip) {
    std::string dir;
    ORVEL_GOLDEN_DIRECTORY_OR_END(dir);
    for (const testing::GoldenSong& song : testing::goldenSongs()) {
        const Bytes image = fileBytes(dir + "/" + song.name + ".bin");
        ASSERT_FALSE(image.empty()) << song.name;
        expectRoundTrip(song.name, image);
    }
}

// The player's size budget counts on the compiled-in song packing small.
TEST(PackedImage, ThePiecePacksIntoItsBudget) {
    EXPECT_LE(pack(pieceImage()).size(), 2800u);
}

Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(PackedImage, EdgeInputsRoundTrip) {
    // A block of noise, the match window's length of other noise, and the
    // block again: its old place lies beyond what the history holds.
    Bytes beyondWindow = noise(4096, 1);
    const Bytes filler = noise(PackModel::kHistoryMask + 1, 2);
    beyondWindow.insert(beyondWindow.end(), filler.begin(), filler.end());
    beyondWindow.insert(beyondWindow.end(), beyondWindow.begin(), beyondWindow.begin() + 4096);
    Bytes counting(70000);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"one zero byte", {0}},
        {"all zeros", Bytes(100000, 0)},
        {"all ones", Bytes(20000, 0xff)},
        {"noise", noise(20000, 3)},
        {"a counting pattern", counting},
        {"a repeat beyond the match window", beyondWindow},
    };
    for (const auto& c : cases) expectRoundTrip(c.name, c.data);
}

TEST(PackedImage, LongRunsPackSmallAndNoiseHardlyGrows) {
    EXPECT_LT(pack(Bytes(100000, 0)).size(), 100u);
    // Noise cannot shrink; the coder adds little to it.
    const size_t noiseSize = 20000;
    EXPECT_LT(pack(noise(noiseSize, 3)).size(), noiseSize + noiseSize / 50);
}

// init() clears everything that one stream leaves behind: a model that
// coded another stream packs the same bytes as a fresh one.
TEST(PackedImage, AUsedModelPacksAsAFreshOne) {
    const Bytes piece = pieceImage();
    const Bytes first = pack(piece);
    pack(noise(30000, 4));
    EXPECT_TRUE(pack(piece) == first);
    auto fresh = std::make_unique<PackModel>();
    EXPECT_TRUE(packImage(piece.data(), piece.size(), *fresh) == first);
}

TEST(PackedImage, TheHeaderStatesMagicSizeAndChecksum) {
    const Bytes data = noise(1000, 5);
    const Bytes packed = pack(data);
    EXPECT_TRUE(Bytes(packed.begin(), packed.begin() + 4) == Bytes({'O', 'R', 'P', 'K'}));
    EXPECT_EQ(readU32(packed.data() + 4), 1000u);
    EXPECT_EQ(readU32(packed.data() + 8), packedChecksum(data.data(), data.size()));
    // FNV-1a of "a", the function's published check value.
    const uint8_t a = 'a';
    EXPECT_EQ(packedChecksum(&a, 1), 0xe40c292cu);
}

// ---------------------------------------------------------------- hostile streams

// A song-like input: the speech demo's image.
Bytes sampleImage() {
    const Bytes image = fileBytes(fs::path(ORVEL_SONGS_DIR) / "speech-demo.bin");
    EXPECT_FALSE(image.empty());
    return image;
}

void setSize(Bytes& packed, size_t size) {
    for (int i = 0; i < 4; ++i) packed[4 + i] = static_cast<uint8_t>(size >> (8 * i));
}

TEST(PackedImage, HostileStreamsAreRefused) {
    const Bytes image = sampleImage();
    const Bytes good = pack(image);
    ASSERT_GT(good.size(), kPackedHeaderSize + 8);
    using Edit = std::function<void(Bytes&)>;
    const struct {
        const char* name;
        Edit edit;
        size_t capacity;  // 0: the image's size
        const char* error;
    } cases[] = {
        {"nothing", [](Bytes& p) { p.clear(); }, 0, "not a packed image"},
        {"a header cut short", [](Bytes& p) { p.resize(kPackedHeaderSize - 1); }, 0, "not a packed image"},
        {"another magic", [](Bytes& p) { p[3] = 'Z'; }, 0, "not a packed image"},
        {"a song image itself", [&](Bytes& p) { p = image; }, 0, "not a packed image"},
        {"a size above the capacity", [](Bytes&) {}, image.size() - 1, "decoded size exceeds the buffer"},
        {"the largest size", [](Bytes& p) { p[4] = p[5] = p[6] = p[7] = 0xff; }, 0, "decoded size exceeds the buffer"},
        {"the header alone", [](Bytes& p) { p.resize(kPackedHeaderSize); }, 0, "stream ends early"},
        {"half the stream", [](Bytes& p) { p.resize(kPackedHeaderSize + (p.size() - kPackedHeaderSize) / 2); }, 0,
         "stream ends early"},
        {"one zero byte after the stream", [](Bytes& p) { p.push_back(0); }, 0, "bytes after the end of the stream"},
        {"a kilobyte of zeros after the stream", [](Bytes& p) { p.resize(p.size() + 1024); }, 0,
         "bytes after the end of the stream"},
        {"another checksum", [](Bytes& p) { p[8] ^= 1; }, 0, "checksum mismatch"},
        // Nothing limits the declared size but the capacity: a larger one
        // decodes on past the stream. Each bit narrows the coder's interval
        // by at least 1/4096, so 8 KiB more needs more bytes than it has.
        {"a larger size", [&](Bytes& p) { setSize(p, image.size() + 8192); }, image.size() + 8192,
         "stream ends early"},
    };
    for (const auto& c : cases) {
        Bytes packed = good;
        c.edit(packed);
        const Unpacked u = unpack(packed, c.capacity ? c.capacity : image.size());
        EXPECT_EQ(u.size, 0u) << c.name;
        EXPECT_STREQ(u.error, c.error) << c.name;
    }
}

// A stream that runs out stops the decoding there, however large the size
// it declares: the buffer is not filled to the end.
TEST(PackedImage, DecodingStopsWhereTheStreamEnds) {
    Bytes packed = pack(sampleImage());
    packed.resize(kPackedHeaderSize);
    const size_t capacity = 60000;
    setSize(packed, capacity);
    Bytes out(capacity, kGuardByte);
    const char* error = nullptr;
    EXPECT_EQ(unpackImage(packed.data(), packed.size(), out.data(), capacity, model(), &error), 0u);
    EXPECT_STREQ(error, "stream ends early");
    // The four bytes the coder reads first are beyond the end already: one
    // byte decoded, and then no more.
    EXPECT_EQ(std::count(out.begin() + 1, out.end(), kGuardByte), static_cast<long>(capacity - 1));
}

// Whatever a stream's damage, the decoder never hands out wrong bytes: it
// refuses the stream, or the damage was in bits that do not change what it
// decodes.
TEST(PackedImage, EveryFlippedBitIsRefusedOrChangesNothing) {
    const Bytes image = sampleImage();
    const Bytes good = pack(image);
    int refused = 0;
    for (size_t at = 4; at < good.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes packed = good;
            packed[at] ^= static_cast<uint8_t>(1 << bit);
            const Unpacked u = unpack(packed, image.size() + 256);
            if (u.error) {
                ++refused;
                EXPECT_EQ(u.size, 0u);
            } else {
                EXPECT_TRUE(u.out == image) << "byte " << at << " bit " << bit << " decodes to other bytes";
            }
        }
    // Only flips in the last four bytes of the stream, which the final
    // interval does not pin down, can leave the decoding as it was.
    EXPECT_GE(refused, static_cast<int>(8 * (good.size() - 4) - 32));
}

TEST(PackedImage, RandomStreamsAreRefused) {
    std::mt19937 random(6);
    for (int i = 0; i < 200; ++i) {
        Bytes packed = noise(kPackedHeaderSize + random() % 400, random());
        std::copy(kPackedMagic, kPackedMagic + 4, packed.begin());
        packed[5] = packed[6] = packed[7] = 0;  // sizes up to 255
        const Unpacked u = unpack(packed, 255);
        EXPECT_NE(u.error, nullptr) << "stream " << i;
    }
}

// ---------------------------------------------------------------- orvel-pack

class PackTool : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        char name[] = "/tmp/orvel-pack-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    struct Run {
        int exitCode;
        std::string out, err;
    };
    Run run(const std::string& args) {
        const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "orvel-pack";
        const std::string out = path("stdout"), err = path("stderr");
        const int status = std::system((tool.string() + " " + args + " >" + out + " 2>" + err).c_str());
        const Bytes o = fileBytes(out), e = fileBytes(err);
        fs::remove(out);
        fs::remove(err);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
                std::string(e.begin(), e.end())};
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(PackTool, PacksTheSongAsTheLibraryDoes) {
    const Bytes piece = pieceImage();
    write("piece.bin", piece);
    const Run r = run(path("piece.bin") + " -o " + path("piece.packed"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes packed = fileBytes(path("piece.packed"));
    EXPECT_TRUE(packed == pack(piece));
    const Unpacked u = unpack(packed, piece.size());
    EXPECT_EQ(u.error, nullptr);
    EXPECT_TRUE(u.out == piece);
}

TEST_F(PackTool, HelpSaysHowToRunIt) {
    const Run r = run("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("INPUT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--output"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << r.out;
}

TEST_F(PackTool, MistakesAreRefusedWithTheirExitCodes) {
    write("in.bin", {1, 2, 3});
    const struct {
        const char* name;
        std::string args;
        int exitCode;
        const char* message;  // a part of the error on standard error
    } cases[] = {
        {"no output", path("in.bin"), 2, "--output is required"},
        {"no input", "-o " + path("out"), 2, "INPUT is required"},
        {"an unknown option", path("in.bin") + " -o " + path("out") + " --fast", 2, "--fast"},
        {"a missing input", path("missing.bin") + " -o " + path("out"), 1, "missing.bin: cannot read"},
        {"a folder as input", dir.string() + " -o " + path("out"), 1, "is a folder"},
        {"the input as output", path("in.bin") + " -o " + path("in.bin"), 2, "the input"},
        {"a folder as output", path("in.bin") + " -o " + dir.string(), 2, ""},
    };
    for (const auto& c : cases) {
        const Run r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("orvel-pack: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("out"))) << c.name;
    }
    EXPECT_TRUE(fileBytes(path("in.bin")) == Bytes({1, 2, 3}));
}

}  // namespace
}  // namespace orvel
