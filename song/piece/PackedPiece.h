// The piece as the players carry it: the build packs the compiled-in song
// image (orvel-pack) and the player unpacks it once at start, before it
// opens the song, into a static buffer of exactly the image's size that is
// only read from then on. The tools, tests and plug-in use the plain image
// (PieceImage.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel {

extern const uint8_t kPiecePacked[];
extern const size_t kPiecePackedSize;

// Unpacks the piece on the first call and returns the image (the same one
// on every later call). The first call must come before any other thread
// reads the image. Returns null, and sets *error to a one-line reason, when
// the packed piece does not unpack; the build and the tests check that it
// does, so this is a safeguard against a damaged program.
const uint8_t* unpackPiece(const char** error);

}  // namespace orvel
