// The editor view's module: the authoring library behind a small C
// interface for web/editor.js. The sources are files in the module's memory
// file system, written there by the page under their own names, so that a
// score finds the sound file its header names beside it and every mistake
// is reported as FILE:LINE:COLUMN, as orvel-song reports it.
//
// Each call replaces the result of the previous one: an image (validated
// as the tools validate every image they write or read) and its length, or
// the messages that say why there is none.
#pragma once

#include <cstdint>

extern "C" {

// Compiles the score at scorePath. 1 with an image, 0 with errors.
int32_t orvel_author_compile(const char* scorePath);

// Imports the Standard MIDI File at midiPath with the sound file at
// soundsPath, as `orvel-song import-midi` does. 1 with an image, 0 with errors.
int32_t orvel_author_import_midi(const char* midiPath, const char* soundsPath);

// Takes the song image at imagePath when it passes the validation that
// orvel-render applies. 1 with the image, 0 with the reason.
int32_t orvel_author_load_image(const char* imagePath);

// The result: the image's bytes, and the frame (at 44100 Hz) at which its
// last event plays.
const uint8_t* orvel_author_image();
uint32_t orvel_author_image_size();
double orvel_author_end_frame();

// Errors (or, with an image, warnings and what an import left out), one a line.
const char* orvel_author_messages();

}
