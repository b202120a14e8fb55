// The LV2 module's entry, around the framework's: the same plug-in, with a
// state interface that leaves empty values out of a saved state.
//
// The framework saves every state key, an empty sound-file path among them.
// An empty value of type atom:Path is written by the host as the relative
// URI <>, which it resolves when the state is loaded again to the state
// file itself: the plug-in was then asked to load the host's state.ttl as
// its sounds. Left out, a key is absent from the saved state, and a restore
// leaves it at its default, which for every key of this plug-in is the
// empty value: an unset path is saved as absent and restored as absent.
//
// The framework's own descriptor function is renamed for this module (the
// build defines lv2_descriptor as orvel_dpf_lv2_descriptor for it), so the
// one the host finds is this one.
#include <lv2/lv2.h>
#include <lv2/state.h>

#include <cstring>

#undef lv2_descriptor

extern "C" const LV2_Descriptor* orvel_dpf_lv2_descriptor(uint32_t index);

namespace {

const LV2_Descriptor* framework = nullptr;
const LV2_State_Interface* frameworkState = nullptr;
LV2_Descriptor descriptor;
LV2_State_Interface state;

struct Store {
    LV2_State_Store_Function store;
    LV2_State_Handle handle;
};

LV2_State_Status storeUnlessEmpty(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t flags) {
    const auto* to = static_cast<const Store*>(handle);
    const bool empty = size == 0 || (size == 1 && static_cast<const char*>(value)[0] == '\0');
    if (empty) return LV2_STATE_SUCCESS;
    return to->store(to->handle, key, value, size, type, flags);
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features) {
    Store to{store, handle};
    return frameworkState->save(instance, storeUnlessEmpty, &to, flags, features);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features) {
    return frameworkState->restore(instance, retrieve, handle, flags, features);
}

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0 && frameworkState) return &state;
    return framework->extension_data(uri);
}

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    if (!framework) {
        framework = orvel_dpf_lv2_descriptor(0);
        if (!framework) return nullptr;
        frameworkState = static_cast<const LV2_State_Interface*>(framework->extension_data(LV2_STATE__interface));
        state.save = save;
        state.restore = restore;
        descriptor = *framework;
        descriptor.extension_data = extensionData;
    }
    return &descriptor;
}
