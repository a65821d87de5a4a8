// The instance state: its 68 bytes, reading with and without header, damaged and cut-short
// states, and the comparison with the live setting.
#include "PresetTestSupport.h"

#include "core/StateFormat.h"
#include "platform/LICE.h"
#include "presets/PresetText.h"

#include <cmath>
#include <limits>

using namespace presettest;

namespace
{
// The state a fresh instance would write, built field by field: version, format word, the
// Saturation knob's entry, both markers, five values.
std::vector<unsigned char> StateBytes(int range, const std::vector<double>& values)
{
    // The fixed part is 28 bytes: 8 for the version and five integers of 4. Value i then stands at
    // 28 + 8 * i, and five values end at 68. An empty list gives the fixed part alone, which the
    // cut-short test uses.
    std::vector<unsigned char> b;
    Put(b, 10005.0);
    // Put writes as many bytes as its argument's type has, so the casts fix each of these fields
    // at four bytes.
    Put(b, int32_t(1));
    Put(b, int32_t(kSaturation));
    Put(b, int32_t(range));
    Put(b, StateEndMarker);
    Put(b, StateEndMarker);
    for (double v : values)
        Put(b, v);
    return b;
}

// Hands back what ReadState returns: the position behind the state, -1 when the bytes run out, or
// the start itself when that is negative.
int Read(Kestrovane& plugin, const std::vector<unsigned char>& bytes, int start = 0)
{
    const WDL_HeapBuf chunk(bytes.data(), static_cast<int>(bytes.size()));
    return plugin.ReadState(chunk, start);
}

double GainOfDb(double db)
{
    // Equals 10^(db / 20): 6 dB gives about 1.995.
    return std::exp(db * std::log(10.0) / 20.0);
}
} // namespace

TEST(KestrovaneState, FreshInstanceWrites68KnownBytes)
{
    Instance s;
    const std::vector<unsigned char> state = s.State();
    ASSERT_EQ(state.size(), 68u);
    // Version and marker are spelled out as bytes instead of taken from the constants, so a
    // changed constant or byte order fails here even though writer and reader would still agree
    // with each other.
    const std::vector<unsigned char> version = {0x00, 0x00, 0x00, 0x00, 0x80, 0x8A, 0xC3, 0x40};
    const std::vector<unsigned char> marker = {0x13, 0xA0, 0x7B, 0xFF};
    EXPECT_EQ(std::vector<unsigned char>(state.begin(), state.begin() + 8), version);
    EXPECT_EQ(At<int32_t>(state, 8), 1);
    EXPECT_EQ(At<int32_t>(state, 12), 2);
    EXPECT_EQ(At<int32_t>(state, 16), 0);
    EXPECT_EQ(std::vector<unsigned char>(state.begin() + 20, state.begin() + 24), marker);
    EXPECT_EQ(std::vector<unsigned char>(state.begin() + 24, state.begin() + 28), marker);
    // Ties StateBytes to what the plug-in really writes. The other tests build their states with
    // it and rely on this match.
    EXPECT_EQ(state, StateBytes(0, {0.0, 0.0, 0.0, 0.0, 0.0}));
}

TEST(KestrovaneState, FineControlRangeAndValueRoundTrip)
{
    Instance a;
    a.saturationKnob.SelectValueRange(kFineControl, 7.5, true);
    a.Set(kInGain, -3.25);
    a.Set(kPresetSat, 4);
    const std::vector<unsigned char> state = a.State();
    EXPECT_EQ(At<int32_t>(state, 12), 2);
    EXPECT_EQ(At<int32_t>(state, 16), 1);
    // Saturation is value 2, so it stands at 28 + 16 = 44.
    EXPECT_EQ(At<double>(state, 28 + 8 * kSaturation), 7.5);

    Instance b;
    EXPECT_EQ(Read(b.plugin, state), 68);
    EXPECT_EQ(b.saturationKnob.currentRange, kFineControl);
    EXPECT_EQ(b.Value(kSaturation), 7.5);
    // Selecting the range replaces the parameter's bounds and shape, not just the index on the
    // knob.
    EXPECT_EQ(b.plugin.GetParam(kSaturation)->maximum, 10.0);
    EXPECT_EQ(b.plugin.GetParam(kSaturation)->shape, 1.5);
    EXPECT_EQ(b.Value(kInGain), -3.25);
    EXPECT_EQ(b.Value(kPresetSat), 4.0);
    // Writing again gives the same bytes, so the read lost nothing that a state holds.
    EXPECT_EQ(b.State(), state);
}

TEST(KestrovaneState, ValueSavedInWideRangeIsReadUnclippedIntoItsRange)
{
    // Saved at 60 % in "Default Values" while the reader sits in "Fine Control" (0 to 10).
    Instance s;
    s.saturationKnob.SelectValueRange(kFineControl, 5.0, true);
    // The recorded range has to be selected before the value is clamped. The other way round, 60
    // would be cut to 10 by the range the reader was in.
    EXPECT_EQ(Read(s.plugin, StateBytes(0, {0.0, 0.0, 60.0, 0.0, 0.0})), 68);
    EXPECT_EQ(s.saturationKnob.currentRange, 0);
    EXPECT_EQ(s.Value(kSaturation), 60.0);
    EXPECT_EQ(s.plugin.GetParam(kSaturation)->maximum, 100.0);
}

TEST(KestrovaneState, FortyBytesWithoutHeaderSkipFourBytesAndRunOut)
{
    const std::vector<double> written = {2.0, -3.0, 50.0, 1.0, 3.0};
    std::vector<unsigned char> bytes;
    for (double v : written)
        Put(bytes, v);
    ASSERT_EQ(bytes.size(), 40u);

    Instance s;
    // Not 0, so the 0 loaded for the missing fifth value can be told from a value left alone.
    s.Set(kPresetSat, 4);
    // Naive reference: values from byte 4 on, clamped; the fifth runs out and loads 0.
    std::vector<double> expected(5);
    // Four values end at 4 + 32 = 36. Four bytes remain, too few for a fifth. The expectations
    // have to be worked out before the read, because a NaN keeps the live value and the read
    // replaces it.
    for (int i = 0; i < 4; ++i)
    {
        const double v = At<double>(bytes, 4 + 8 * static_cast<size_t>(i));
        expected[static_cast<size_t>(i)] =
            std::isnan(v) ? s.Value(i) : s.plugin.GetParam(i)->Clamp(v);
    }
    expected[4] = 0.0;
    // The read reports that it ran out although the first four values were loaded, so -1 does not
    // mean that nothing changed.
    EXPECT_EQ(Read(s.plugin, bytes), -1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value(i), expected[static_cast<size_t>(i)]) << "parameter " << i;
    EXPECT_EQ(s.saturationKnob.currentRange, 0);
}

TEST(KestrovaneState, MarkersNaNAndOutOfRangeValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::vector<double> stored;
        std::vector<double> expected; // the live values before the read are 1, -6, 20, 1, 3
    };
    // The keep marker counts only when it matches exactly. A value 1e-6 beside it is an ordinary
    // number far below the range and is clamped to -24. NaN keeps the live value as the marker
    // does, while an infinity is clamped like any number.
    const Case cases[] = {
        {"keep marker on Out Gain",
         {3.0, KeepValueMarker, 40.0, 0.0, 2.0},
         {3.0, -6.0, 40.0, 0.0, 2.0}},
        {"next to the keep marker",
         {KeepValueMarker + 1e-6, 5.0, 40.0, 0.0, 2.0},
         {-24.0, 5.0, 40.0, 0.0, 2.0}},
        {"NaN leaves In Gain", {nan, 5.0, 40.0, 0.0, 2.0}, {1.0, 5.0, 40.0, 0.0, 2.0}},
        {"clamped to the bounds", {99.0, -inf, 150.0, 7.0, 9.0}, {24.0, -24.0, 100.0, 1.0, 5.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Instance s;
        // Live values away from 0, so a kept value cannot be mistaken for one that was reset.
        for (int i = 0; i < 5; ++i)
            s.Set(i, std::vector<double>{1.0, -6.0, 20.0, 1.0, 3.0}[static_cast<size_t>(i)]);
        // A kept value still takes up its eight bytes, so the end position is 68 in all cases.
        EXPECT_EQ(Read(s.plugin, StateBytes(0, c.stored)), 68);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(s.Value(i), c.expected[static_cast<size_t>(i)]) << "parameter " << i;
    }
}

TEST(KestrovaneState, HeaderEndingAfterFormatWordStillRunsHooksFadeAndRepaint)
{
    Instance s;
    // Values stored behind the hook's back: only a hook run brings them to the engine.
    s.plugin.GetParam(kInGain)->value = 6.0;
    s.plugin.GetParam(kBypass)->value = 1.0;
    s.plugin.fadeActive = false;
    // An odd count that must still be there afterwards: the read starts the fade and sets its
    // length, but does not touch the counter.
    s.plugin.fadeCounter = 123;
    s.editor.OpenWindow();
    s.editor.OnTimerTick();
    // Opening the window and the first tick may leave controls dirty. Clearing them here means
    // that any mark found later comes from the read.
    for (int i = 0; i < s.editor.NControls(); ++i)
        s.editor.GetControl(i)->ClearDirty();

    // Twelve bytes: the version and the format word, with no entry, marker or value behind them.
    std::vector<unsigned char> bytes;
    Put(bytes, 10005.0);
    Put(bytes, int32_t(1));
    EXPECT_EQ(Read(s.plugin, bytes), -1);
    EXPECT_EQ(s.Value(kInGain), 6.0);
    // The engine gain follows the value stored directly above, although the state held no value:
    // the hooks run even for a read that runs out.
    EXPECT_NEAR(s.plugin.inputGain, GainOfDb(6.0), 1e-12);
    EXPECT_TRUE(s.plugin.bypassed);
    EXPECT_TRUE(s.plugin.fadeActive);
    EXPECT_EQ(s.plugin.fadeSeconds, 0.35);
    EXPECT_EQ(s.plugin.fadeCounter, 123);
    for (int i = 0; i < s.editor.NControls(); ++i)
        EXPECT_TRUE(s.editor.GetControl(i)->IsDirty()) << "control " << i;
}

// The state itself is complete and full of values other than the defaults, so anything read from
// it would show. A start of -1 gives the same result as a state that runs out; the difference is
// that no fade starts here.
TEST(KestrovaneState, NegativeStartIsReturnedAndChangesNothing)
{
    Instance s;
    s.plugin.fadeActive = false;
    const std::vector<unsigned char> state = StateBytes(1, {5.0, 5.0, 5.0, 1.0, 5.0});
    EXPECT_EQ(Read(s.plugin, state, -5), -5);
    EXPECT_EQ(Read(s.plugin, state, -1), -1);
    EXPECT_FALSE(s.plugin.fadeActive);
    EXPECT_EQ(s.plugin.fadeSeconds, 0.1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value(i), 0.0);
    EXPECT_EQ(s.saturationKnob.currentRange, 0);
}

TEST(KestrovaneState, StartInsideALargerBufferAndTrailingBytes)
{
    Instance s;
    std::vector<unsigned char> bytes(10, 0xEE);
    const std::vector<unsigned char> state = StateBytes(0, {1.5, 2.5, 3.5, 0.0, 1.0});
    bytes.insert(bytes.end(), state.begin(), state.end());
    bytes.insert(bytes.end(), 7, 0xAB);
    // The result is a position in the buffer and not a length: 10 + 68 = 78. The seven bytes
    // behind the state are not counted.
    EXPECT_EQ(Read(s.plugin, bytes, 10), 78);
    EXPECT_EQ(s.Value(kOutGain), 2.5);
    EXPECT_EQ(s.Value(kPresetSat), 1.0);
}

TEST(KestrovaneState, RangeIndexTheKnobLacksIsIgnored)
{
    // The knob has ranges 0 and 1, so 2 is the first index past the end. The entry is still read
    // over, which the result 68 and the correct last value show, and 55 is not clipped because the
    // range stays 0 to 100.
    for (int32_t range : {2, 7, -1, 1000000})
    {
        SCOPED_TRACE(range);
        Instance s;
        EXPECT_EQ(Read(s.plugin, StateBytes(range, {1.0, 2.0, 55.0, 0.0, 3.0})), 68);
        EXPECT_EQ(s.saturationKnob.currentRange, 0);
        EXPECT_EQ(s.plugin.GetParam(kSaturation)->minimum, 0.0);
        EXPECT_EQ(s.plugin.GetParam(kSaturation)->maximum, 100.0);
        EXPECT_EQ(s.Value(kSaturation), 55.0);
        EXPECT_EQ(s.Value(kPresetSat), 3.0);
    }
}

TEST(KestrovaneState, KeptSaturationKeepsItsValueInTheRecordedRange)
{
    // The entry's range is selected with the value the parameter keeps, not with 0.
    Instance s;
    // 4 fits both ranges, so selecting Fine Control has no reason to change it.
    s.Set(kSaturation, 4.0);
    EXPECT_EQ(Read(s.plugin, StateBytes(kFineControl, {0.0, 0.0, KeepValueMarker, 0.0, 0.0})), 68);
    EXPECT_EQ(s.saturationKnob.currentRange, kFineControl);
    EXPECT_EQ(s.Value(kSaturation), 4.0);
}

TEST(KestrovaneState, EntriesCutShortEndTheReadButSelectWhatWasRead)
{
    Instance s;
    s.saturationKnob.SelectValueRange(0, 30.0, true);
    std::vector<unsigned char> bytes = StateBytes(kFineControl, {});
    // Bytes 12 to 19 are the entry, the parameter and its range, so it is complete and takes
    // effect although the read ends right after it.
    bytes.resize(20); // the entry, then nothing: no marker, no value
    EXPECT_EQ(Read(s.plugin, bytes), -1);
    EXPECT_EQ(s.saturationKnob.currentRange, kFineControl);
    // The live 30 lies above the new maximum of 10.
    EXPECT_EQ(s.Value(kSaturation), 10.0); // clamped into the range it now has
}

TEST(KestrovaneState, MatchesAfterWritingAndNotAfterAChange)
{
    struct Change
    {
        int param;
        double value;
        bool matches;
    };
    // The first three rows close in on the tolerance from both sides, and the rest change each
    // parameter in turn. The values are compared as floats, so a limit stated in double would be
    // off by one float step.
    const Change changes[] = {
        {kInGain, 1e-7, true}, // below the float tolerance
        // The float nearest 1e-5 lies below 1e-5, so it still matches 0; the next float up not.
        {kInGain, static_cast<double>(1e-5f), true},
        {kInGain, static_cast<double>(std::nextafter(1e-5f, 1.0f)), false},
        {kInGain, 0.01, false},
        {kOutGain, -0.01, false},
        {kSaturation, 0.5, false},
        {kBypass, 1.0, false},
        {kPresetSat, 5.0, false},
    };
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.param);
        Instance s;
        const std::vector<unsigned char> state = s.State();
        // StateMatches is given a bare pointer without a size, so it has to point at a complete
        // state.
        EXPECT_TRUE(s.plugin.StateMatches(state.data()));
        s.plugin.GetParam(c.param)->value = c.value;
        EXPECT_EQ(s.plugin.StateMatches(state.data()), c.matches);
    }
    Instance s;
    const std::vector<unsigned char> state = s.State();
    // The value stays 0 and only the range differs, which is enough for a mismatch.
    s.saturationKnob.SelectValueRange(kFineControl, 0.0, true);
    EXPECT_FALSE(s.plugin.StateMatches(state.data()));
}

TEST(KestrovaneState, RangeThatClampsTheValueReadReachesTheEngine)
{
    struct Case
    {
        const char* what;
        double live;   // Saturation before the read
        double stored; // Saturation in the state
        double after;  // parameter and engine (in percent) afterwards
    };
    // The engine must get the value that is left after clamping. In the first row 60 becomes 10 in
    // Fine Control, so the engine holds 0.1; passing on the stored number would give 0.6 while the
    // knob shows 10. In the second row the same happens to the live 50 that the marker keeps.
    const Case kCases[] = {
        {"a value above the range's maximum", 0.0, 60.0, 10.0},
        {"a keep marker over a live value above it", 50.0, KeepValueMarker, 10.0},
        {"a value inside the range", 0.0, 7.5, 7.5},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Instance s;
        s.Set(kSaturation, c.live);
        EXPECT_EQ(Read(s.plugin, StateBytes(kFineControl, {0.0, 0.0, c.stored, 0.0, 0.0})), 68);
        EXPECT_EQ(s.saturationKnob.currentRange, kFineControl);
        EXPECT_EQ(s.Value(kSaturation), c.after);
        // An exact comparison works because the expected side does the same multiplication by
        // 0.01.
        EXPECT_EQ(s.plugin.saturationAmount, c.after * 0.01);
    }
}

TEST(KestrovaneState, DamagedBypassActsAsItIsShownAndSaved)
{
    const std::vector<unsigned char> off = StateBytes(0, {0.0, 0.0, 0.0, 0.0, 0.0});
    const std::vector<unsigned char> on = StateBytes(0, {0.0, 0.0, 0.0, 1.0, 0.0});
    // The button as an instance with a written value shows it.
    auto buttonPixels = [](Instance& s)
    {
        IControl* button = nullptr;
        // Stops at the first control bound to Bypass.
        for (int c = 0; c < s.editor.NControls() && !button; ++c)
            if (s.editor.GetControl(c)->ParamIdx() == kBypass)
                button = s.editor.GetControl(c);
        EXPECT_NE(button, nullptr);
        // EXPECT_NE lets the function go on after a failure, and a fatal ASSERT cannot be used in
        // a function that returns a value, so the null pointer is caught here.
        if (!button)
            return std::vector<uint32_t>();
        s.editor.PushParamToControls(kBypass, s.Value(kBypass), false);
        // The window has to be open and a tick has to pass before the canvas is read, so that the
        // pixels show the value just pushed.
        s.editor.OpenWindow();
        s.editor.OnTimerTick();
        std::vector<uint32_t> pixels;
        const IRECT r = button->Rect();
        // Bottom and right are exclusive, as the edges of a rectangle.
        for (int y = r.T; y < r.B; ++y)
            for (int x = r.L; x < r.R; ++x)
                pixels.push_back(s.editor.Canvas()->Pixel(x, y));
        return pixels;
    };
    Instance offShown, onShown;
    Read(offShown.plugin, off);
    Read(onShown.plugin, on);
    const std::vector<uint32_t> offPixels = buttonPixels(offShown);
    const std::vector<uint32_t> onPixels = buttonPixels(onShown);
    // If both pictures were equal, the comparisons below would pass whatever the button showed.
    ASSERT_NE(offPixels, onPixels);

    // In the order of the parameter indices, 0 to 4.
    const char* const ids[] = {"kInGain", "kOutGain", "kSaturation", "kBypass", "kPresetSat"};
    // Values on both sides of the limit: 0.4999 is off and 0.5 is on. 1e-300 is not zero and still
    // has to count as off, so a test for non-zero anywhere on the way would fail.
    for (double stored : {0.3, 0.4999, 0.5, 0.7, 1e-300})
    {
        SCOPED_TRACE(stored);
        const bool shownOn = stored >= 0.5;
        Instance s;
        EXPECT_EQ(Read(s.plugin, StateBytes(0, {0.0, 0.0, 0.0, stored, 0.0})), 68);
        EXPECT_EQ(s.Value(kBypass), stored); // kept as stored
        EXPECT_EQ(s.plugin.bypassed, shownOn);
        EXPECT_EQ(buttonPixels(s), shownOn ? onPixels : offPixels);
        const std::string line = WritePresetText(&s.plugin, ids, "preset");
        // The text form knows only true and false, so it has to round the stored number at the
        // same limit as the engine and the button.
        EXPECT_NE(line.find(shownOn ? "kBypass, true" : "kBypass, false"), std::string::npos);
    }
}
