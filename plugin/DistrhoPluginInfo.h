// What the plug-in framework needs to know about the orvel instrument.
#pragma once

#define DISTRHO_PLUGIN_BRAND "orvel"
#define DISTRHO_PLUGIN_NAME "orvel"
#define DISTRHO_PLUGIN_URI "urn:orvel:instrument"
#define DISTRHO_PLUGIN_CLAP_ID "orvel.instrument"

#define DISTRHO_PLUGIN_HAS_UI 1
// The editor draws with NanoVG on OpenGL, at a fixed size, and offers the
// framework's file chooser for the sound file.
#define DISTRHO_UI_USE_NANOVG 1
#define DISTRHO_UI_FILE_BROWSER 1
#define DISTRHO_UI_USER_RESIZABLE 0
#define DISTRHO_UI_DEFAULT_WIDTH 960
#define DISTRHO_UI_DEFAULT_HEIGHT 640
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
// The shipped sound sets as programs (LV2 presets, the VST3 program list).
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
// The LV2 atom ports carry states between the editor and the plug-in whole:
// 256 KiB holds a sound text of 128 KiB with room to spare for its key and
// the atoms around it.
#define DISTRHO_PLUGIN_MINIMUM_BUFFER_SIZE 262144
// The converter from the engine's 44.1 kHz to the host's rate delays the output.
#define DISTRHO_PLUGIN_WANT_LATENCY 1

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "stereo"
