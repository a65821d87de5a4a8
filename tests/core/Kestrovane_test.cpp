/*
 * Builds plug-in instances through CreateKestrovane and compares them field by field with fixed
 * expected values, from the parameter list to the latency reported before and after the first
 * reset. The table kParams is the expected side for both the construction test and the conversion
 * test, which look up a row and a live parameter by the same index. The last test calls the
 * factory from two threads; a probe callback records into shared counters and an event list, which
 * the test clears before it installs the probe and reads once both threads have joined.
 */
#include "core/Kestrovane.h"

#include "platform/IGraphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct ParamSpec
{
    const char* name;
    int type;
    double minimum;
    double maximum;
    double step;
    double defaultValue;
    double shape;
    const char* label;
    int precision;
    bool canAutomate;
};

// The row number is the parameter index passed to GetParam, so the rows must stay in the order of
// the parameter enumeration. If kNumParams grows without a new row here, the language fills the
// last row with zeros and its name is a null pointer.
const ParamSpec kParams[kNumParams] = {
    {"In Gain", IParam::kTypeDouble, -24.0, 24.0, 0.01, 0.0, 1.0, "dB", 2, true},
    {"Out Gain", IParam::kTypeDouble, -24.0, 24.0, 0.01, 0.0, 1.0, "dB", 2, true},
    {"Saturation", IParam::kTypeDouble, 0.0, 100.0, 0.01, 0.0, 3.0, "%", 2, true},
    {"Bypass", IParam::kTypeBool, 0.0, 1.0, 1.0, 0.0, 1.0, "", 0, true},
    {"Saturation Mode", IParam::kTypeInt, 0.0, 5.0, 1.0, 0.0, 1.0, "", 0, true},
    {"Undo", IParam::kTypeBool, 0.0, 1.0, 1.0, 0.0, 1.0, "", 0, false},
    {"Redo", IParam::kTypeBool, 0.0, 1.0, 1.0, 0.0, 1.0, "", 0, false},
    {"AB Compare", IParam::kTypeInt, 0.0, 1.0, 1.0, 0.0, 1.0, "", 0, false},
    {"AB Copy", IParam::kTypeInt, 0.0, 1.0, 1.0, 0.0, 1.0, "", 0, false},
};

// Takes ownership of the factory's raw pointer, so an instance is also destroyed when a failed
// ASSERT leaves the test early.
std::unique_ptr<Kestrovane> Make()
{
    return std::unique_ptr<Kestrovane>(CreateKestrovane());
}
} // namespace

TEST(Kestrovane, ConstructionFixesCountListAndParameters)
{
    const auto plug = Make();
    ASSERT_TRUE(plug);
    EXPECT_EQ(plug->paramCount, 5);
    // Has to stop the test on a mismatch, because the loops below dereference GetParam up to index
    // 12.
    ASSERT_EQ(plug->NParams(), 13);
    for (int i = 0; i < kNumParams; ++i)
    {
        const ParamSpec& s = kParams[i];
        SCOPED_TRACE(s.name);
        const IParam& p = *plug->GetParam(i);
        EXPECT_EQ(p.name, s.name);
        EXPECT_EQ(p.type, s.type);
        EXPECT_EQ(p.minimum, s.minimum);
        EXPECT_EQ(p.maximum, s.maximum);
        EXPECT_EQ(p.step, s.step);
        EXPECT_EQ(p.defaultValue, s.defaultValue);
        EXPECT_EQ(p.value, s.defaultValue);
        EXPECT_EQ(p.shape, s.shape);
        EXPECT_EQ(p.label, s.label);
        EXPECT_EQ(p.group, "");
        EXPECT_EQ(p.displayPrecision, s.precision);
        EXPECT_EQ(p.canAutomate, s.canAutomate);
        EXPECT_FALSE(p.negateDisplay);
    }
    // The slots from kNumParams to 12 exist but were given no parameter: they report themselves as
    // not configured and keep a range of 0 to 1 with step 1.
    for (int i = kNumParams; i < 13; ++i)
    {
        SCOPED_TRACE(i);
        const IParam& p = *plug->GetParam(i);
        EXPECT_FALSE(p.IsConfigured());
        EXPECT_EQ(p.minimum, 0.0);
        EXPECT_EQ(p.maximum, 1.0);
        EXPECT_EQ(p.step, 1.0);
        EXPECT_TRUE(p.canAutomate);
    }
}

TEST(Kestrovane, ConstructionSetsFrameworkValues)
{
    const auto plug = Make();
    EXPECT_EQ(plug->Latency(), 512);
    // The same version 1.0.5 in two forms: decimal digits, 1 * 10000 + 5 = 10005, and packed
    // hexadecimal, (1 << 16) | 5 = 0x00010005.
    EXPECT_EQ(plug->VersionNumber(true), 10005);
    EXPECT_EQ(plug->VersionNumber(false), 0x00010005);
    EXPECT_EQ(plug->VersionText(), "v1.0.5");
    EXPECT_EQ(plug->EffectName(), "Kestrovane");
    EXPECT_EQ(plug->ProductName(), "");
    EXPECT_EQ(plug->MakerName(), "Orvantica");
    EXPECT_EQ(plug->UniqueId(), 0x31583374u);
    EXPECT_EQ(plug->MakerId(), MakeCode('O', 'v', 't', 'k'));
    EXPECT_TRUE(plug->DoesStateChunks());
    EXPECT_EQ(plug->SampleRate(), 44100.0);
    const std::vector<std::pair<int, int>> configs = {{1, 1}, {2, 2}};
    EXPECT_EQ(plug->ChannelConfigs(), configs);
    ASSERT_NE(plug->attachedEditor, nullptr);
    EXPECT_EQ(plug->attachedEditor->Width(), 460);
    EXPECT_EQ(plug->attachedEditor->Height(), 204);
    EXPECT_EQ(plug->attachedEditor->FPS(), 30);
}

TEST(Kestrovane, ConstructionSetsEngineDefaults)
{
    const auto plug = Make();
    EXPECT_EQ(plug->inputGain, 1.0);
    EXPECT_EQ(plug->outputGain, 1.0);
    EXPECT_EQ(plug->saturationAmount, 0.0);
    EXPECT_FALSE(plug->bypassed);
    EXPECT_EQ(plug->shaperIndex, 0);
    for (double v : {plug->highDrive, plug->lowDrive, plug->shaperTime, plug->highLevel,
                     plug->lowLevel, plug->makeupGain})
        EXPECT_EQ(v, 1.0);
    EXPECT_EQ(plug->crossoverHz, 20.0);
    EXPECT_EQ(plug->oversampling, 4);
    EXPECT_EQ(plug->lastSampleRate, 44100);
    EXPECT_EQ(plug->meterRate, 44100.0);
    EXPECT_TRUE(plug->fadeActive);
    EXPECT_EQ(plug->fadeCounter, 0);
    EXPECT_EQ(plug->fadeSeconds, 0.1);
    // The same 42 and 180 are the top and bottom of the meter columns that the editor layout tests
    // expect.
    EXPECT_EQ(plug->meterTop, 42);
    EXPECT_EQ(plug->meterBottom, 180);
    EXPECT_EQ(plug->meterRangeLow, 0.0);
    EXPECT_EQ(plug->meterRangeHigh, 1.0);
    // State before the first reset: 24 samples are held here while Latency() still answers 512.
    // HandleReset makes Latency() return the 24.
    EXPECT_TRUE(plug->latencyPending);
    EXPECT_EQ(plug->latencySamples, 24);
}

TEST(Kestrovane, ParametersConvertAndDisplay)
{
    struct ConversionCase
    {
        int param;
        double normalised;
        double plain;
        const char* display;
        const char* label;
    };
    // The plain value follows the shape and the step. Saturation has shape 3, so 0.5 gives 100 *
    // 0.5^3 = 12.5; a gain is linear, so 0.5 gives -24 + 0.5 * 48 = 0. The mode has step 1, so 0.5
    // * 5 = 2.5 becomes 3.
    const ConversionCase kCases[] = {
        {kSaturation, 0.5, 12.5, "12.50", "%"}, {kInGain, 0.5, 0.0, "0.00", "dB"},
        {kInGain, 0.0, -24.0, "-24.00", "dB"},  {kOutGain, 1.0, 24.0, "24.00", "dB"},
        {kPresetSat, 0.5, 3.0, "3", ""},        {kPresetSat, 1.0, 5.0, "5", ""},
        {kBypass, 0.0, 0.0, "off", ""},         {kBypass, 1.0, 1.0, "on", ""},
        {kABCompare, 1.0, 1.0, "1", ""},
    };
    const auto plug = Make();
    for (const ConversionCase& c : kCases)
    {
        SCOPED_TRACE(kParams[c.param].name + std::string(" at ") + std::to_string(c.normalised));
        IParam& p = *plug->GetParam(c.param);
        p.ApplyNormalised(c.normalised);
        EXPECT_NEAR(p.value, c.plain, 1e-12);
        EXPECT_EQ(p.FormatDisplay(p.value), c.display);
        EXPECT_EQ(p.DisplayLabel(), c.label);
    }
    // The inverse direction takes the cube root: 50 of 100 is 0.5, and 0.5^(1/3) is about 0.7937.
    EXPECT_NEAR(plug->GetParam(kSaturation)->NormaliseValue(50.0), 0.7937005259840998, 1e-15);
}

TEST(Kestrovane, LatencyStaysAt512UntilTheFirstReset)
{
    const auto plug = Make();
    EXPECT_EQ(plug->Latency(), 512);
    plug->HandleReset();
    EXPECT_EQ(plug->Latency(), 24);
}

namespace
{
std::atomic<int> arrived{0};
std::atomic<int> inside{0};
// Highest value that inside has reached; 2 would mean that two constructions overlapped.
std::atomic<int> mostInside{0};
std::mutex eventsMutex;
std::vector<bool> events;

// Runs on the constructing thread, with true when a construction begins and false when it ends.
// The lock covers only the push, so an overlapping construction could still record its event and
// raise the counter while this one waits below.
void RecordConstruction(bool constructing)
{
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(constructing);
    }
    if (constructing)
    {
        const int now = inside.fetch_add(1) + 1;
        int seen = mostInside.load();
        // A failed exchange reloads seen with the current maximum, so the loop ends once this
        // count is stored or another thread has stored one at least as high.
        while (now > seen && !mostInside.compare_exchange_weak(seen, now))
        {
        }
        // Hold the first construction open until the other thread has reached the factory, so
        // the two calls really meet.
        while (arrived.load() < 2)
            std::this_thread::yield();
    }
    else
    {
        inside.fetch_sub(1);
    }
}
} // namespace

TEST(Kestrovane, TwoThreadsConstructOneAfterTheOther)
{
    arrived = 0;
    inside = 0;
    mostInside = 0;
    events.clear();
    SetFactoryProbe(&RecordConstruction);
    Kestrovane* made[2] = {nullptr, nullptr};
    auto construct = [&made](int slot)
    {
        // Counted before the factory call. A thread held up inside the factory could not raise the
        // count any more, and the first construction would wait for it forever.
        arrived.fetch_add(1);
        // Each thread writes its own slot, and the joins below make both writes visible, so no
        // lock is needed.
        made[slot] = CreateKestrovane();
    };
    std::thread first(construct, 0);
    std::thread second(construct, 1);
    first.join();
    second.join();
    // Removed only after both joins, and before later tests construct instances that must not be
    // recorded.
    SetFactoryProbe(nullptr);

    EXPECT_EQ(mostInside.load(), 1);
    const std::vector<bool> oneAfterTheOther = {true, false, true, false};
    // Which thread went first does not matter; what counts is that a construction ends before the
    // next begins.
    EXPECT_EQ(events, oneAfterTheOther);
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    EXPECT_NE(made[0], made[1]);
    EXPECT_EQ(made[0]->NParams(), 13);
    EXPECT_EQ(made[1]->NParams(), 13);
    delete made[0];
    delete made[1];
}
