#pragma once
// The A/B compare store: two settings of the saved parameters, in memory only.

#include <cstdint>
#include <vector>

class Kestrovane;

class ABCompare
{
public:
    ABCompare() = default;
    ~ABCompare() = default;
    ABCompare(const ABCompare&) = delete;
    ABCompare& operator=(const ABCompare&) = delete;

    // Binds the plug-in and sizes both slots: 8 doubles per parameter-list entry plus 16.
    void SizeSlots(Kestrovane* plugin);
    // slot -1 is the current slot, 0 is A, anything else B.
    void StoreSlot(int slot);
    void RecallSlot(int slot);
    // direction < 1 copies A onto B, otherwise B onto A.
    void CopySlot(int direction);

    std::vector<double> slotA;
    std::vector<double> slotB;
    Kestrovane* plugin = nullptr; // not owned
    int32_t currentSlot = 0;
};
