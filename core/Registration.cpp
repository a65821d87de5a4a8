/*
 * Describes the plug-in to the host as a group with effect types built from the channel list.
 * CreateEffectGroup returns a group with names and codes only; BuildEffectTypes must then run to
 * add the types. Each type gets CreateRtasProcess as its factory, which passes MakeKestrovane on
 * to construct the plug-in object.
 */
#include "core/Registration.h"

#include "core/Kestrovane.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
struct CategoryEntry
{
    const char* name;
    int value;
};
constexpr CategoryEntry kCategories[] = {
    {"None", 0},        {"EQ", 1},           {"Dynamics", 2},
    {"PitchShift", 4},  {"Reverb", 8},       {"Delay", 16},
    {"Modulation", 32}, {"Harmonic", 64},    {"NoiseReduction", 128},
    {"Dither", 256},    {"SoundField", 512},
};
constexpr int kUnknownCategory = 8192;
// Indexed by channel count: 6 channels give 6, but 7 give 8. The bound in ChannelStemFormats must
// match the length.
constexpr int kStemFormats[] = {-1, 0, 1, 2, 3, 5, 6, 8, 12};

IPlugRTAS* MakeKestrovane()
{
    return CreateKestrovane();
}
} // namespace

int CategoryValue(const char* name)
{
    // A null name matches no entry and ends as unknown.
    for (const CategoryEntry& c : kCategories)
        if (name && std::strcmp(c.name, name) == 0)
            return c.value;
    return kUnknownCategory;
}

int ChannelStemFormats(int channels)
{
    if (channels < 0 || channels > 8)
        return -1;
    return kStemFormats[channels];
}

void IPlugGroup::BuildEffectTypes()
{
    const int category = CategoryValue(kCategoryName);
    const char* p = kChannelConfigs;
    int typeNumber = 0;
    constexpr int kTypeCodeCount =
        static_cast<int>(sizeof(EffectTypeCodes) / sizeof(EffectTypeCodes[0]));
    while (p)
    {
        int in = 0, out = 0;
        // Malformed entries use up no type code, and entries beyond the last code are skipped.
        // "2-2" comes second, so it takes EffectTypeCodes[1] and stem format 1 both ways.
        if (std::sscanf(p, "%d-%d", &in, &out) == 2 && typeNumber < kTypeCodeCount)
        {
            auto type = std::make_unique<CEffectTypeRTAS>(EffectTypeCodes[typeNumber], kProductCode,
                                                          category);
            type->SetTypeNames(kProductNames);
            type->SetTypeOption(kEffectTypeOption);
            type->SetStemFormats(ChannelStemFormats(in), ChannelStemFormats(out), 0);
            for (int code : kEffectTypeCodes)
                type->AddTypeCode(code);
            type->SetProcessFactory(&CreateRtasProcess);
            AppendEffectType(type.release());
            ++typeNumber;
        }
        // After the last entry strchr returns null, which ends the loop.
        p = std::strchr(p, ' ');
        if (p)
            ++p;
    }
}

CEffectGroup* CreateEffectGroup()
{
    auto group = std::make_unique<IPlugGroup>();
    group->SetMakerNames(kMakerNames, kMakerCode);
    group->SetProductNames(kProductNames, kProductNumber);
    group->AddGroupCode(kGroupCode);
    return group.release();
}

CEffectProcess* CreateRtasProcess()
{
    return new IPlugProcessRTAS(kProductCode, &MakeKestrovane);
}
