// What the LV2 module's entry and a plug-in instance made inside its call
// share: the entry makes a link and puts it up for the calling thread while
// the framework creates the instance; the plug-in's constructor, which runs
// inside that call on that thread, takes it and says how to read the names
// of the programs it plays. The entry tells the host about those names and
// gives the plug-in a way to say that they changed. Formats whose entry
// makes no link leave the plug-in without one.
#pragma once

#include <string>
#include <vector>

namespace orvel {

struct InstanceLink {
    // Set by the plug-in: the names of the programs it plays, by number
    // (callable from any thread but the audio thread).
    const void* plugin = nullptr;
    std::vector<std::string> (*names)(const void* plugin) = nullptr;
    // Set by the entry before the instance is made: tells the host that the
    // names may have changed (from a host's thread or the watching thread).
    void (*changed)(void* context) = nullptr;
    void* context = nullptr;
};

// The link put up for instances made on this thread now, or null.
InstanceLink* linkBeingMade();
// Puts `link` up for this thread (null takes it down).
void setLinkBeingMade(InstanceLink* link);

}  // namespace orvel
