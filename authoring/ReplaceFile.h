// Replacing a text file's contents without the risk of losing it: the new
// text goes to a temporary file in the same folder, which then takes the
// old one's place in one rename, so a failed or interrupted write leaves the
// old file whole. The replaced file keeps its permissions where the system
// has them.
#pragma once

#include <string>

namespace orvel {

// Writes `text` as the file `path` (which may not exist yet). False with a
// message naming the file and the reason in `error`; the old file, if any,
// is then unchanged and no temporary file is left behind.
bool replaceFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace orvel
