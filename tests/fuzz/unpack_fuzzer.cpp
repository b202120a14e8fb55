// The packed image's decoder on any stream, into a buffer of exactly its
// capacity (so that AddressSanitizer sees a write past it). A stream it
// refuses gets one of its messages and a size of 0; one it accepts gives
// the size its header declares and bytes with the header's checksum, and
// decodes the same again into a buffer of exactly that size, while a
// buffer one byte shorter is refused before anything is decoded.
//
// Input: a packed image as orvel-pack writes it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/ByteOrder.h"
#include "song/PackModel.h"
#include "song/PackedImage.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Large enough for the golden images and the speech demo, small enough to
// keep a run at many inputs a second.
constexpr size_t kCapacity = 1 << 16;

const char* const kErrors[] = {"not a packed image", "decoded size exceeds the buffer", "stream ends early",
                               "bytes after the end of the stream", "checksum mismatch"};

// Decodes into a fresh buffer of exactly `capacity` bytes; `out` gets it.
size_t decode(const uint8_t* data, size_t size, size_t capacity, std::unique_ptr<uint8_t[]>& out,
              const char** error) {
    static const std::unique_ptr<orvel::PackModel> model = std::make_unique<orvel::PackModel>();
    out.reset(new uint8_t[capacity ? capacity : 1]);
    return orvel::unpackImage(data, size, out.get(), capacity, *model, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel;
    std::unique_ptr<uint8_t[]> out;
    const char* error = "not set";
    const size_t decoded = decode(data, size, kCapacity, out, &error);
    if (error) {
        if (decoded != 0) fuzz::fail("a refused stream returned a size", error);
        for (const char* known : kErrors)
            if (std::strcmp(error, known) == 0) return 0;
        fuzz::fail("a refusal without one of the decoder's messages", error);
    }
    if (size < kPackedHeaderSize || readU32(data + 4) != decoded || decoded > kCapacity)
        fuzz::fail("an accepted stream's size is not the one its header declares", std::to_string(decoded));
    if (packedChecksum(out.get(), decoded) != readU32(data + 8))
        fuzz::fail("an accepted stream's bytes do not have the checksum its header declares");

    std::unique_ptr<uint8_t[]> exact;
    if (decode(data, size, decoded, exact, &error) != decoded || error ||
        std::memcmp(exact.get(), out.get(), decoded) != 0)
        fuzz::fail("an accepted stream decodes otherwise into a buffer of exactly its size");
    if (decoded > 0) {
        std::unique_ptr<uint8_t[]> shorter;
        if (decode(data, size, decoded - 1, shorter, &error) != 0 || !error ||
            std::strcmp(error, "decoded size exceeds the buffer") != 0)
            fuzz::fail("an accepted stream is not refused by a buffer one byte shorter");
    }
    return 0;
}
