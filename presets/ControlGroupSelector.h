#pragma once
// Shows or hides groups of editor controls by a selected group number. The undo history can
// consult it when its group tracking is on; nothing in this plug-in creates one.

#include <cstdint>
#include <vector>

class Kestrovane;

struct ControlGroupRecord
{
    int32_t paramIdx = -1;       // parameter whose controls the record governs
    std::vector<int32_t> groups; // group ids; 0 means shown in every group
};

class ControlGroupSelector
{
public:
    // [main thread] The plug-in is the way to its editor; not owned.
    explicit ControlGroupSelector(Kestrovane* owner) : plugin(owner) {}
    ControlGroupSelector(const ControlGroupSelector&) = delete;
    ControlGroupSelector& operator=(const ControlGroupSelector&) = delete;

    // Shows or hides the controls of the records in group g (hide), the others too when force
    // (the opposite way); records in group 0 always end shown. With excluded != -1, an id equal
    // to it takes a record out of the group unless a later id equals g.
    void SelectGroup(int group, bool hide, bool force, int excludedGroup);
    // The group last selected; -1 after a hiding selection.
    int SelectedGroup() const { return selected; }

    Kestrovane* plugin = nullptr; // not owned
    std::vector<ControlGroupRecord> records;
    int32_t selected = -1;
};
