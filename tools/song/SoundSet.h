// orvel-song set: one byte of a sound file changed in its text, the rest of
// the file (comments, order, layout) left as it is.
//
//   orvel-song set FILE program:N.NAME VALUE    N the program's number or name
//   orvel-song set FILE globals.NAME VALUE
//
// NAME is a parameter's name (polyphony too, for a program), VALUE a number
// or one of the names the parameter's values have (true or false for an
// on/off byte). The file is replaced through a temporary file in its folder
// (authoring/ReplaceFile.h), and not written at all when the value is
// already what it holds.
#pragma once

#include <string>

namespace orvel {

// The help text's footer for the command.
extern const char* const kSoundSetHelp;

// Makes the edit and returns the exit code: 0 with nothing printed; 1 when
// the file cannot be read or written, does not compile (its first mistake
// as FILE:LINE:COLUMN), has no such program or cannot take the edit; 2 when
// TARGET or VALUE cannot mean an edit of any file. Messages go to standard
// error.
int soundSetCommand(const std::string& path, const std::string& target, const std::string& value);

}  // namespace orvel
