// The plug-in's parameters in the order hosts number them, shared by the
// plug-in and its editor (which reads the program outputs). New parameters
// go at the end: a host's saved automation refers to these numbers.
//
// The first parameter is an output on purpose: the framework's VST3 wrapper
// takes the id just after its hidden MIDI-controller parameters for one of
// them, so a host reads the plug-in's first parameter as 0 and cannot set it.
// As the master volume that silenced the plug-in in a VST3 host; as a count
// of voices that the plug-in reports, nothing depends on it.
#pragma once

#include <cstdint>

#include "plugin/Instrument.h"

namespace orvel {

namespace PluginParam {
enum : uint32_t {
    kVoices = 0,
    kVolume = 1,
    kFirstMute = 2,
    kGuard = kFirstMute + kInstrumentChannels,
    kEngineAtHostRate,
    kFirstProgram,  // outputs: the program each channel plays
    kParameterCount = kFirstProgram + kInstrumentChannels
};
}  // namespace PluginParam

}  // namespace orvel
