// The bundle's entry points, the only symbols the library exports.
#include "core/Registration.h"

extern "C" __attribute__((visibility("default"))) CEffectGroup* NewMachOPlugIn()
{
    CEffectGroup* group = CreateEffectGroup();
    if (group)
        group->BuildEffectTypes();
    return group;
}

extern "C" __attribute__((visibility("default"))) void CloseMachOPlugIn(CEffectGroup* group)
{
    delete group;
}
