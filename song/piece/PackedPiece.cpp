#include "song/piece/PackedPiece.h"

#include "song/PackModel.h"
#include "song/PackedImage.h"

namespace orvel {

// Defined with the packed bytes by the build (generated/PiecePacked.cpp):
// the buffer the image is unpacked into, exactly as long as the image.
extern uint8_t gPieceBuffer[];
extern const size_t kPieceBufferSize;

namespace {

// The decoder's model: large, and needed only once, so it is static and
// zero-initialised (it takes no room in the program file).
PackModel gModel;
const uint8_t* gPiece = nullptr;

}  // namespace

const uint8_t* unpackPiece(const char** error) {
    if (gPiece) return gPiece;
    const char* reason = "the piece does not unpack";
    const size_t size =
        unpackImage(kPiecePacked, kPiecePackedSize, gPieceBuffer, kPieceBufferSize, gModel, &reason);
    if (size != kPieceBufferSize) {
        if (size != 0) reason = "the piece unpacks to another size than the build gave";
        if (error) *error = reason;
        return nullptr;
    }
    gPiece = gPieceBuffer;
    return gPiece;
}

}  // namespace orvel
