// What a tool's --help adds about the build it comes from: the Windows
// build (ORVEL_TOOLS_EXTRAS 0) writes WAV only and leaves out the parts of
// the tools built on libraries that Debian has no MinGW-w64 builds of. The
// native build adds nothing.
#pragma once

namespace orvel {

inline constexpr const char* kLeftOutHelp =
    ORVEL_TOOLS_EXTRAS ? ""
                       : "\nThis build writes WAV files only: FLAC and Ogg Vorbis output, the level report and the\n"
                         "pictures of the Linux build are left out (they use libsndfile, libebur128 and cairo, which\n"
                         "have no Windows builds here).\n";

}  // namespace orvel
