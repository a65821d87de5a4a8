#pragma once
// One instance for a whole fuzzing run, held as the host holds it.

#include "core/Kestrovane.h"
#include "core/Registration.h"
#include "platform/IPlugRTAS.h"
#include "presets/PresetSaveButton.h"

#include <memory>

namespace fuzz
{
inline IPlugProcessRTAS& Process()
{
    static std::unique_ptr<IPlugProcessRTAS> process(
        static_cast<IPlugProcessRTAS*>(CreateRtasProcess()));
    return *process;
}
inline Kestrovane& Plugin()
{
    return *static_cast<Kestrovane*>(Process().Plug());
}

// Builds the instance and runs one preset and one state through it before fuzzing starts, so
// that process-wide caches filled on first use (fonts, images) are not taken for leaks.
inline void WarmUp()
{
    Kestrovane& plugin = Plugin();
    plugin.presetButton->ApplyPresetText(plugin.presetButton->factoryPresets[2].text, "warm-up");
    WDL_HeapBuf state;
    plugin.WriteState(state);
    plugin.ReadState(state, 0);
}
} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WarmUp();
    return 0;
}
