/*
 * Follows parameter changes between a host and a plug-in, in both directions, through the numbered
 * controls of an IPlugProcessRTAS. The plug-in made by CreateRtasProcess serves to check the real
 * control list, while TestRig wraps the small FrameworkTestPlug with an editor to check what a
 * change sets off. Host changes go in by control number and plain value; editor changes go in by
 * parameter index and normalised value, and are read back from the process as the last value sent.
 * The test plug logs its change hook, so a test needs a fresh rig or cleared logs before it
 * compares them.
 */
#include "FrameworkTestPlug.h"

#include "core/Kestrovane.h"
#include "core/Registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The unique_ptr takes over the process that CreateRtasProcess returns, so each test works on its
// own and destroys it at the end.
std::unique_ptr<IPlugProcessRTAS> MakeKestrovaneProcess()
{
    return std::unique_ptr<IPlugProcessRTAS>(static_cast<IPlugProcessRTAS*>(CreateRtasProcess()));
}

// The process gets this function by pointer. TestRig casts the resulting plug back to
// FrameworkTestPlug, so it must go on returning that type.
IPlugRTAS* MakeTestPlug()
{
    return new FrameworkTestPlug();
}

// The test plug inside a process, with an editor holding one control per parameter.
struct TestRig
{
    TestRig() : process(0x54657374, &MakeTestPlug)
    {
        // The downcast holds because MakeTestPlug created the object.
        plug = static_cast<FrameworkTestPlug*>(process.Plug());
        auto* editor = new IGraphics(plug, 100, 100, 30);
        // Controls are added in parameter order, so a control's position in the editor equals its
        // parameter index; ControlShows relies on that.
        for (int i = 0; i < 3; ++i)
            editor->AddControl(new ValueControl(plug, i));
        plug->BindEditor(editor);
    }
    // Gives the control's normalised position, not the plain value. It needs the editor that the
    // constructor bound.
    double ControlShows(int paramIdx) const
    {
        return plug->attachedEditor->GetControl(paramIdx)->Value();
    }

    IPlugProcessRTAS process;
    // Borrowed from process, so it must not be used once the rig is gone.
    FrameworkTestPlug* plug = nullptr;
};
} // namespace

// Control 1 is the master bypass and parameter n sits at control n + 2, with identifiers counting
// up from 0x206C6420. Saturation, parameter 2, is therefore control 4 with identifier 0x206C6422.
// A parameter inserted or moved in the list would shift both numbers and fail here.
TEST(IPlugProcessRTAS, KestrovaneShowsTenHostControls)
{
    struct ControlCase
    {
        int control;
        uint32_t identifier;
        const char* name;
        int kind;
        double minimum;
        double maximum;
        double step;
        // Filled for the kList rows; the continuous and stepped rows expect an empty list.
        std::vector<std::string> entries;
        bool automatable;
    };
    using K = HostControlInfo;
    const std::vector<std::string> offOn = {"off", "on"};
    const ControlCase kCases[] = {
        {1, FourCC("bypa"), "Master Bypass\nMastrByp\nMByp\nByp", K::kList, 0, 1, 1, offOn, true},
        {2, 0x206C6420, "In Gain", K::kContinuous, -24, 24, 0.01, {}, true},
        {3, 0x206C6421, "Out Gain", K::kContinuous, -24, 24, 0.01, {}, true},
        {4, 0x206C6422, "Saturation", K::kContinuous, 0, 100, 0.01, {}, true},
        {5, 0x206C6423, "Bypass", K::kList, 0, 1, 1, offOn, true},
        {6, 0x206C6424, "Saturation Mode", K::kStepped, 0, 5, 1, {}, true},
        {7, 0x206C6425, "Undo", K::kList, 0, 1, 1, offOn, false},
        {8, 0x206C6426, "Redo", K::kList, 0, 1, 1, offOn, false},
        {9, 0x206C6427, "AB Compare", K::kStepped, 0, 1, 1, {}, false},
        {10, 0x206C6428, "AB Copy", K::kStepped, 0, 1, 1, {}, false},
    };
    const auto process = MakeKestrovaneProcess();
    // An ASSERT, so a wrong count ends the test before the table is compared row by row.
    ASSERT_EQ(process->NumControls(), 10);
    for (const ControlCase& c : kCases)
    {
        SCOPED_TRACE(c.control);
        const HostControlInfo info = process->ControlInfo(c.control);
        EXPECT_EQ(info.identifier, c.identifier);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.minimum, c.minimum);
        EXPECT_EQ(info.maximum, c.maximum);
        EXPECT_EQ(info.step, c.step);
        EXPECT_EQ(info.defaultValue, 0.0);
        EXPECT_EQ(info.entries, c.entries);
        EXPECT_EQ(info.automatable, c.automatable);
        // The flag is reported by two routes, the info record and a direct query, and they have to
        // agree.
        EXPECT_EQ(process->IsControlAutomatable(c.control), c.automatable);
    }
}

TEST(IPlugProcessRTAS, OnlyTheMasterBypassAndTheAudioParametersAreAutomatable)
{
    const auto process = MakeKestrovaneProcess();
    std::vector<int> automatable;
    // The sweep runs past both ends of the list, so numbers without a control must answer false
    // too. Controls 7 to 10 exist but are left out of the expected list.
    for (int control = -2; control <= 16; ++control)
        if (process->IsControlAutomatable(control))
            automatable.push_back(control);
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(automatable, expected);
}

TEST(IPlugProcessRTAS, HostAutomationReachesParameterNThroughControlNPlus2)
{
    const auto process = MakeKestrovaneProcess();
    IPlugRTAS* plug = process->Plug();
    // The host sends plain units: 50.0 is stored as 50.0, with no normalising or shaping on the
    // way.
    ASSERT_TRUE(process->SetControlValue(2 + kSaturation, 50.0));
    EXPECT_EQ(plug->GetParam(kSaturation)->value, 50.0);
    EXPECT_EQ(process->ControlValue(2 + kSaturation), 50.0);
    ASSERT_TRUE(process->SetControlValue(2 + kPresetSat, 4.0));
    EXPECT_EQ(plug->GetParam(kPresetSat)->value, 4.0);
    // Unconfigured entries and numbers outside the list are no controls.
    for (int control : {0, -1, 11, 14, 15, 100})
    {
        SCOPED_TRACE(control);
        EXPECT_FALSE(process->SetControlValue(control, 0.5));
    }
}

TEST(IPlugRTAS, HostChangeClampsStoresUnderTheMutexPushesAndRunsTheHook)
{
    TestRig rig;
    struct ChangeCase
    {
        double sent;
        double stored;
    };
    // The range is -24 to 24 dB, and infinity has to clamp like other large values instead of
    // being refused.
    const ChangeCase kCases[] = {{6.0, 6.0},
                                 {100.0, 24.0},
                                 {-100.0, -24.0},
                                 {std::numeric_limits<double>::infinity(), 24.0}};
    for (const ChangeCase& c : kCases)
    {
        SCOPED_TRACE(c.sent);
        // Both logs are emptied so that each case sees just its own hook call.
        rig.plug->changes.clear();
        rig.plug->lockedDuringChange.clear();
        ASSERT_TRUE(rig.plug->ApplyHostControlChange(IPlugRTAS::ControlForParam(0), c.sent));
        EXPECT_EQ(rig.plug->GetParam(0)->value, c.stored);
        // The editor shows the clamped value in normalised form: 6 dB gives (6 + 24) / 48 = 0.625.
        EXPECT_DOUBLE_EQ(rig.ControlShows(0), (c.stored + 24.0) / 48.0);
        EXPECT_EQ(rig.plug->changes, std::vector<int>{0});
        // The log is filled by trying the mutex from a second thread, since a recursive mutex
        // would let its own holder in again.
        EXPECT_EQ(rig.plug->lockedDuringChange, std::vector<bool>{true});
    }
    EXPECT_FALSE(HeldElsewhere(rig.plug->pluginMutex));
}

TEST(IPlugRTAS, HostChangeRefusesNaNAndUnknownControls)
{
    TestRig rig;
    // Control 2 is parameter 0. Moving it to 12 first makes an unwanted reset to the default of 0
    // visible.
    rig.plug->ApplyHostControlChange(2, 12.0);
    rig.plug->changes.clear();
    EXPECT_FALSE(rig.plug->ApplyHostControlChange(2, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(rig.plug->GetParam(0)->value, 12.0);
    EXPECT_FALSE(rig.plug->ApplyHostControlChange(IPlugRTAS::kMasterBypassControl, 1.0));
    // Three parameters occupy controls 2 to 4, so 5 is the first number past the end.
    EXPECT_FALSE(rig.plug->ApplyHostControlChange(5, 1.0));
    EXPECT_TRUE(rig.plug->changes.empty());
}

TEST(IPlugRTAS, GuiChangeAppliesNormalisedTellsTheHostAndRunsTheHook)
{
    TestRig rig;
    rig.plug->SetParameterFromGUI(2, 0.5); // the integer 0 to 5: 2.5 rounds up
    EXPECT_EQ(rig.plug->GetParam(2)->value, 3.0);
    // The host receives the position the control sent, not the rounded value normalised again,
    // which would be 3 / 5 = 0.6.
    EXPECT_EQ(rig.process.LastValueSentToHost(IPlugRTAS::ControlForParam(2)), 0.5);
    EXPECT_EQ(rig.plug->changes, std::vector<int>{2});
    EXPECT_EQ(rig.plug->lockedDuringChange, std::vector<bool>{true});
    EXPECT_FALSE(HeldElsewhere(rig.plug->pluginMutex));

    // A NaN from a control and an index outside the list change nothing.
    rig.plug->SetParameterFromGUI(2, std::numeric_limits<double>::quiet_NaN());
    rig.plug->SetParameterFromGUI(7, 0.5);
    EXPECT_EQ(rig.plug->GetParam(2)->value, 3.0);
    EXPECT_EQ(rig.plug->changes.size(), 1u);
}

TEST(IPlugRTAS, GesturesReachTheHostControlOfTheParameter)
{
    TestRig rig;
    rig.plug->TouchHostControl(0);
    EXPECT_EQ(rig.process.OpenGestures(), 1);
    rig.plug->SendHostControlValue(0, 0.25);
    EXPECT_EQ(rig.process.LastValueSentToHost(2), 0.25);
    // NaN stands for a control that has been sent nothing, so this shows that the value went to
    // control 2 alone.
    EXPECT_TRUE(std::isnan(rig.process.LastValueSentToHost(3)));
    rig.plug->ReleaseHostControl(0);
    EXPECT_EQ(rig.process.OpenGestures(), 0);
}

TEST(IPlugRTAS, ControlNumberingFollowsTheParameterList)
{
    TestRig rig;
    // Three parameters plus the master bypass.
    ASSERT_EQ(rig.process.NumControls(), 4);
    EXPECT_EQ(rig.process.ControlInfo(1).identifier, FourCC("bypa"));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const HostControlInfo info = rig.process.ControlInfo(IPlugRTAS::ControlForParam(i));
        EXPECT_EQ(info.identifier, IPlugRTAS::kControlIdBase + static_cast<uint32_t>(i));
        EXPECT_EQ(info.name, rig.plug->GetParam(i)->name);
    }
    EXPECT_TRUE(rig.process.IsControlAutomatable(1));
    EXPECT_TRUE(rig.process.IsControlAutomatable(2));
    EXPECT_TRUE(rig.process.IsControlAutomatable(3));
    EXPECT_FALSE(rig.process.IsControlAutomatable(4));    // canAutomate cleared
    // An unknown number yields a record with identifier 0, which callers can test for.
    EXPECT_EQ(rig.process.ControlInfo(5).identifier, 0u); // no such control
}
