/*
 * Turns a group number into HideParamControls calls on the attached editor, and stores the
 * selection even when there is no editor.
 */
#include "presets/ControlGroupSelector.h"

#include "core/Kestrovane.h"
#include "platform/IGraphics.h"

void ControlGroupSelector::SelectGroup(int group, bool hide, bool force, int excludedGroup)
{
    IGraphics* editor = plugin ? plugin->attachedEditor : nullptr;
    for (const ControlGroupRecord& record : records)
    {
        bool inGroup = false;
        bool inGroupZero = false;
        for (const int32_t id : record.groups)
        {
            // With an excluded group the later of the two ids decides.
            if (excludedGroup != -1 && id == excludedGroup)
                inGroup = false;
            // Tested after the exclusion, so an id equal to both numbers leaves the record in the
            // group.
            if (id == group)
                inGroup = true;
            if (id == 0)
                inGroupZero = true;
        }
        if (!editor)
            continue;
        if (inGroup)
            editor->HideParamControls(record.paramIdx, hide);
        else if (force)
            editor->HideParamControls(record.paramIdx, !hide);
        // Must come last to override the calls above: selecting group 5 with force and no hide, a
        // record in groups 0 and 2 is hidden, then shown.
        if (inGroupZero)
            editor->HideParamControls(record.paramIdx, false);
    }
    selected = hide ? -1 : group;
}
