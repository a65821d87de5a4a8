/*
 * Walks the path by which a host reaches the plug-in: the effect group, its effect types, a
 * process made by a type, and the plug-in inside that process. A group starts without effect types
 * and gets them from BuildEffectTypes, so MakeGroup makes that call for the test that needs them.
 * Two further tests check the plain lookups for category and stem format, including names and
 * counts outside their tables.
 */
#include "core/Registration.h"

#include "platform/IPlugRTAS.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Stands for the creation and layout steps together: without BuildEffectTypes the group would
// report zero effect types. The caller owns the group.
std::unique_ptr<CEffectGroup> MakeGroup()
{
    std::unique_ptr<CEffectGroup> group(CreateEffectGroup());
    if (group)
        group->BuildEffectTypes();
    return group;
}
} // namespace

TEST(IPlugGroup, GroupCarriesMakerAndProduct)
{
    const std::unique_ptr<CEffectGroup> group(CreateEffectGroup());
    ASSERT_TRUE(group);
    // Several names travel in one string, separated by line breaks, with the four-character code
    // last.
    EXPECT_EQ(group->MakerNames(), "Orvantica\nOrvantica\nOvtk");
    EXPECT_EQ(group->MakerCode(), FourCC("Ovtk"));
    EXPECT_EQ(group->ProductNames(), "Kestrovane\n1X3t");
    EXPECT_EQ(group->ProductNumber(), 1);
    EXPECT_EQ(group->GroupCodes(), std::vector<int>{14});
    EXPECT_EQ(group->NumEffectTypes(), 0); // the types come with the layout call
}

TEST(IPlugGroup, BuildsTheMonoAndTheStereoEffectType)
{
    struct TypeCase
    {
        uint32_t typeCode;
        int inputStem;
        int outputStem;
        int channels;
    };
    // The stem formats agree with ChannelStemFormats: one channel gives 0, two channels give 1.
    const TypeCase kCases[] = {{FourCC("EFN1"), 0, 0, 1}, {FourCC("EFN2"), 1, 1, 2}};
    const auto group = MakeGroup();
    ASSERT_EQ(group->NumEffectTypes(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const TypeCase& c = kCases[i];
        SCOPED_TRACE(FourCCText(c.typeCode));
        const CEffectType* t = group->EffectType(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TypeCode(), c.typeCode);
        EXPECT_EQ(t->ProductCode(), 0x31583374u);
        // 64 is the value that CategoryValue returns for "Harmonic".
        EXPECT_EQ(t->Category(), 64);
        EXPECT_EQ(t->TypeNames(), "Kestrovane\n1X3t");
        EXPECT_EQ(t->TypeOption(), 6);
        EXPECT_EQ(t->InputStemFormat(), c.inputStem);
        EXPECT_EQ(t->OutputStemFormat(), c.outputStem);
        EXPECT_EQ(t->SideChainStemFormat(), 0);
        const std::vector<int> codes = {8, 48, 55};
        EXPECT_EQ(t->TypeCodes(), codes);
        for (int code : codes)
            EXPECT_EQ(t->AnswersTypeCode(code), 1);
        EXPECT_EQ(t->AnswersTypeCode(9), 0);

        // Both types create their process through the one factory.
        EXPECT_EQ(t->Factory(), &CreateRtasProcess);
        // The caller owns the process that the type creates, so it is wrapped at once.
        std::unique_ptr<CEffectProcess> process(t->CreateProcess());
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(process->ChunkIdentifier(), 0x31583374u);

        // Connected as the type's channels from creation: a block rendered before Initialize
        // reads and writes only the buffers a host of that type passes (the pointer tables are
        // sized exactly, so a reach past them is caught under the address sanitizer).
        EXPECT_EQ(process->NumInputs(), c.channels);
        EXPECT_EQ(process->NumOutputs(), c.channels);
        std::vector<std::vector<float>> in(c.channels, std::vector<float>(64, 0.25f));
        // The output starts at 7.0, outside the range accepted below, so a sample that Render
        // leaves unwritten fails the check instead of passing as silence.
        std::vector<std::vector<float>> out(c.channels, std::vector<float>(64, 7.0f));
        auto inputs = std::make_unique<const float*[]>(static_cast<size_t>(c.channels));
        auto outputs = std::make_unique<float*[]>(static_cast<size_t>(c.channels));
        for (int ch = 0; ch < c.channels; ++ch)
        {
            inputs[ch] = in[ch].data();
            outputs[ch] = out[ch].data();
        }
        process->Render(inputs.get(), outputs.get(), 64);
        for (const std::vector<float>& channel : out)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << v;

        // Initialize with the type's own channel count must leave the connections as they were at
        // creation.
        process->Initialize(c.channels, c.channels);
        EXPECT_EQ(process->NumInputs(), c.channels);
        EXPECT_EQ(process->NumOutputs(), c.channels);
    }
    // Valid indices are 0 and 1; one past the end answers null.
    EXPECT_EQ(group->EffectType(2), nullptr);
}

TEST(IPlugGroup, CategoryValueByExactName)
{
    struct CategoryCase
    {
        const char* name;
        int value;
    };
    // Known names map to single bits, with "None" as 0. The match is exact, so a different case, a
    // trailing blank, an empty string, an unknown name and a null pointer all give 8192.
    const CategoryCase kCases[] = {
        {"None", 0},         {"EQ", 1},           {"Dynamics", 2},
        {"PitchShift", 4},   {"Reverb", 8},       {"Delay", 16},
        {"Modulation", 32},  {"Harmonic", 64},    {"NoiseReduction", 128},
        {"Dither", 256},     {"SoundField", 512}, {"harmonic", 8192},
        {"Harmonic ", 8192}, {"", 8192},          {"Distortion", 8192},
        {nullptr, 8192},
    };
    for (const CategoryCase& c : kCases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(CategoryValue(c.name), c.value);
    }
}

TEST(IPlugGroup, ChannelStemFormatsByCount)
{
    struct StemCase
    {
        int channels;
        int format;
    };
    // The format is not simply the count minus one: that holds for 1 to 4 channels, but 5 gives 5,
    // 7 gives 8 and 8 gives 12. Counts outside 1 to 8 give -1, and the extreme integers check that
    // no arithmetic or table access comes before the range test.
    const StemCase kCases[] = {{0, -1},  {1, 0},   {2, 1},   {3, 2},        {4, 3},
                               {5, 5},   {6, 6},   {7, 8},   {8, 12},       {9, -1},
                               {64, -1}, {-1, -1}, {-8, -1}, {INT_MAX, -1}, {INT_MIN, -1}};
    for (const StemCase& c : kCases)
    {
        SCOPED_TRACE(c.channels);
        EXPECT_EQ(ChannelStemFormats(c.channels), c.format);
    }
}

TEST(IPlugGroup, ProcessFactoryOwnsOneKestrovaneEach)
{
    std::unique_ptr<CEffectProcess> first(CreateRtasProcess());
    std::unique_ptr<CEffectProcess> second(CreateRtasProcess());
    // The factory is declared to return the base class. The cast down is valid because the
    // processes it makes are IPlugProcessRTAS objects.
    auto* a = static_cast<IPlugProcessRTAS*>(first.get());
    auto* b = static_cast<IPlugProcessRTAS*>(second.get());
    ASSERT_NE(a->Plug(), nullptr);
    ASSERT_NE(b->Plug(), nullptr);
    EXPECT_NE(a->Plug(), b->Plug());
    // The link runs both ways: the process holds the plug-in, and the plug-in points back to that
    // same process.
    EXPECT_EQ(a->Plug()->Process(), a);
    EXPECT_EQ(a->Plug()->UniqueId(), 0x31583374u);
    // The framework's preset slots were never filled, so attaching dropped them all.
    EXPECT_EQ(a->Plug()->NPresets(), 0);
}
