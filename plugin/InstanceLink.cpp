/*
 * Passes a link between calls on one thread through a thread-local pointer.
 */
#include "plugin/InstanceLink.h"

namespace orvel {

namespace {
thread_local InstanceLink* beingMade = nullptr;
}

InstanceLink* linkBeingMade() { return beingMade; }

// Replaces any earlier link without restoring or freeing it.
void setLinkBeingMade(InstanceLink* link) { beingMade = link; }

}  // namespace orvel
