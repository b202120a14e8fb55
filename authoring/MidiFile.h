// Standard MIDI Files in and out of the song model.
//
// Import reads the tempo map and the channel messages the song image can
// hold and counts what it has to leave out (MidiImport.h); export writes a
// format 1 file that import reads back into the same events (MidiExport.h).
#pragma once

#include "authoring/MidiExport.h"
#include "authoring/MidiImport.h"
