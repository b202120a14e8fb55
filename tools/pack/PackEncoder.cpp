#include "tools/pack/PackEncoder.h"

#include "song/PackedImage.h"

namespace orvel {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> packImage(const uint8_t* data, size_t size, PackModel& work) {
    std::vector<uint8_t> out(kPackedMagic, kPackedMagic + 4);
    putU32(out, static_cast<uint32_t>(size));
    putU32(out, packedChecksum(data, size));
    work.init();
    uint32_t low = 0, high = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        for (int b = 7; b >= 0; --b) {
            const int bit = (data[i] >> b) & 1;
            const uint32_t split = splitPoint(low, high, work.predict());
            if (bit)
                high = split;
            else
                low = split + 1;
            work.update(bit);
            while (((low ^ high) >> 24) == 0) {
                out.push_back(static_cast<uint8_t>(high >> 24));
                low <<= 8;
                high = high << 8 | 255;
            }
        }
    }
    // The shortest ending: one top byte that, followed by the zeros the
    // decoder reads beyond the end, lies in [low, high]. The top bytes of
    // low and high differ here, so low's top byte plus one fits; low's own
    // does when the rest of low is zero.
    out.push_back(static_cast<uint8_t>((low >> 24) + ((low & 0xffffff) != 0)));
    return out;
}

}  // namespace orvel
