#pragma once
// What the program hands to the host's plug-in library: names, codes, category and one effect
// type per channel configuration.

#include "platform/HostApi.h"

#include <cstdint>

constexpr const char* kMakerNames = "Orvantica\nOrvantica\nOvtk";
constexpr const char* kProductNames = "Kestrovane\n1X3t";
constexpr const char* kCategoryName = "Harmonic";
constexpr const char* kChannelConfigs = "1-1 2-2";
constexpr uint32_t kProductCode = 0x31583374; // '1X3t'
constexpr uint32_t kMakerCode = 0x4F76746B;   // 'Ovtk'
constexpr int kProductNumber = 1;
constexpr int kGroupCode = 14;
constexpr int kEffectTypeOption = 6;
constexpr int kEffectTypeCodes[] = {8, 48, 55};
constexpr uint32_t EffectTypeCodes[] = {0x45464E31, 0x45464E32}; // 'EFN1', 'EFN2'

// The category value of a name; 8192 for a name the table does not hold.
int CategoryValue(const char* name);
// The library's stem format for a channel count; -1 outside 0 to 8.
int ChannelStemFormats(int channels);

// The framework's RTAS group: builds the effect types from the channel list.
class IPlugGroup : public CEffectGroup
{
public:
    void BuildEffectTypes() override;
};

CEffectGroup* CreateEffectGroup();
CEffectProcess* CreateRtasProcess();
