// The bundle's entry points, the only symbols the library exports.
// Everything the headers declare stays inside the library: the inline members of the host
// interface would otherwise be exported as weak symbols beside the two entry points.
#pragma GCC visibility push(hidden)
#include "core/Registration.h"
#pragma GCC visibility pop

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
