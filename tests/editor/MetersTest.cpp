/*
 * Checks the level meters in two ways: the arithmetic that turns a level into a position and then
 * into pixel rectangles, and the canvas that painting leaves, compared pixel by pixel. In the
 * usual decibel mode a level becomes a position from 0 at the floor to 1 at full scale, which then
 * picks a row between the column's bottom and top. Some tests paint single controls on a white
 * editor; others use the plug-in's own layout, where levels are pushed into controls or stored in
 * atomics and show after a tick. The threaded tests check final values only after the join.
 */
#include "EditorTestSupport.h"

#include "editor/Meters.h"
#include "editor/TextVU.h"

#include <cmath>
#include <thread>

namespace
{

// 26 pixels wide and 138 high. Right and bottom edges are exclusive, so the last pixels inside are
// x 423 and y 179.
const IRECT kLeftColumn(398, 42, 424, 180);
// The first component is alpha. At 133 of 255 the bar lets the ground show through, so its
// expected pixels are blends, while the opaque marker is compared with its plain colour.
const IColor kBar(133, 158, 110, 32);
const IColor kMarker(255, 158, 110, 32);
const IColor kBand(173, 168, 120, 42);
const IColor kWhite(255, 255, 255, 255);

// 10^(-1.2), about 0.0631: the amplitude of the -24 dB floor.
double FloorAmp()
{
    return std::pow(10.0, -24.0 / 20.0);
}

// Decibel scale, not inverted: 1 - dB / -24 above the floor. For 0.5, which is -6.02 dB, that is 1
// - 0.2509 = 0.7491.
double Position(double v)
{
    return MeterPosition(v, true, false, -24.0, FloorAmp());
}

// A white editor holding only the controls under test, painted once.
struct MeterCanvas
{
    // Must stay declared before the editor, whose initialiser already takes the plug-in from it.
    EditorInstance instance;
    IGraphics editor{instance.plugin.get(), 460, 204, 30};

    MeterCanvas()
    {
        editor.AddControl(new IPanelControl(instance.plugin.get(), IRECT(0, 0, 460, 204), kWhite));
        editor.SetRedrawOverlapping(true); // as the layout's editor
    }
    uint32_t Pixel(int x, int y) const { return editor.Canvas()->Pixel(x, y); }
    static uint32_t Over(const IColor& c, const IColor& under = kWhite)
    {
        // The result of one coat of c. A second coat of a translucent colour on ground that was
        // not restored gives another value, so the exact match in RowsIn would miss it.
        return LICE_BlendPixel(PixelFromColor(under), PixelFromColor(c), c.A);
    }
    // Rows of column x, top to bottom, painted in colour c.
    std::vector<int> RowsIn(int x, uint32_t c) const
    {
        std::vector<int> rows;
        for (int y = 0; y < 204; ++y)
            if (Pixel(x, y) == c)
                rows.push_back(y);
        return rows;
    }
};

// Half-open like the rectangles: Span(109, 113) holds rows 109 to 112.
std::vector<int> Span(int from, int to)
{
    std::vector<int> v;
    for (int y = from; y < to; ++y)
        v.push_back(y);
    return v;
}

} // namespace

TEST(IMeter, FillsAndMarkersAtTheWorkedLevels)
{
    struct Case
    {
        double level;
        double position;
        IRECT bar;
        IRECT marker;
    };
    // For 0.5 the bar's top is 180 - 0.7491 * 138 = 76.6, cut to row 76, and the 4-pixel marker
    // reaches two rows either way, 74 to 78. At full scale and at the floor the column cuts off
    // half the marker, leaving two rows. 0.063 lies just under the floor amplitude and so lands on
    // 0.
    const Case kCases[] = {
        {1.0, 1.0, IRECT(398, 42, 424, 180), IRECT(398, 42, 424, 44)},
        {0.5, 0.7491, IRECT(398, 76, 424, 180), IRECT(398, 74, 424, 78)},
        {0.25, 0.4983, IRECT(398, 111, 424, 180), IRECT(398, 109, 424, 113)},
        {0.063, 0.0, IRECT(398, 180, 424, 180), IRECT(398, 178, 424, 180)},
        {0.0, 0.0, IRECT(398, 180, 424, 180), IRECT(398, 178, 424, 180)},
        {FloorAmp(), 0.0, IRECT(398, 180, 424, 180),
         IRECT(398, 178, 424, 180)}, // exactly the floor
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.level);
        const double p = Position(c.level);
        // The table gives positions to four decimals, so the tolerance is half a unit of the last
        // one.
        EXPECT_NEAR(p, c.position, 5e-5);
        EXPECT_EQ(MeterBarRect(kLeftColumn, p, false, 0.0, 1.0), c.bar);
        EXPECT_EQ(MeterMarkerRect(kLeftColumn, p, false, 0.0, 1.0, 4), c.marker);
    }
}

TEST(IMeter, PaintsTheBarAndTheMarkerOnTheCanvas)
{
    MeterCanvas canvas;
    const double lo = 0.0, hi = 1.0;
    auto* bar =
        new IMeter(canvas.instance.plugin.get(), kLeftColumn, kBar, &lo, &hi, false, true, -24.0);
    auto* marker = new IMeterBar(canvas.instance.plugin.get(), IRECT(424, 42, 450, 180), kMarker,
                                 &lo, &hi, false, true, -24.0);
    canvas.editor.AddControl(bar);
    canvas.editor.AddControl(marker);
    // Both levels are set before the window opens, because the checks below read the canvas
    // without a tick in between.
    bar->ApplyPlugValue(0.5);
    marker->ApplyPlugValue(0.25);
    canvas.editor.OpenWindow();
    EXPECT_EQ(canvas.RowsIn(400, MeterCanvas::Over(kBar)), Span(76, 180));
    EXPECT_EQ(canvas.RowsIn(423, MeterCanvas::Over(kBar)), Span(76, 180));
    // x 424 is the first column of the neighbouring marker control, whose marker starts only at
    // row 109, so a bar one pixel too wide would show here.
    EXPECT_EQ(canvas.Pixel(424, 100), PixelFromColor(kWhite));
    EXPECT_EQ(canvas.RowsIn(430, PixelFromColor(kMarker)), Span(109, 113));

    // Silence: the bar is empty, the marker a 2-pixel line at the bottom.
    bar->ApplyPlugValue(0.0);
    marker->ApplyPlugValue(0.0);
    EXPECT_TRUE(canvas.editor.OnTimerTick());
    // This also proves that the old bar was wiped: rows left over from level 0.5 would still
    // match.
    EXPECT_TRUE(canvas.RowsIn(400, MeterCanvas::Over(kBar)).empty());
    EXPECT_EQ(canvas.RowsIn(430, PixelFromColor(kMarker)), Span(178, 180));
}

TEST(IMeter, LevelsArriveClampedAndMarkOnlyChanges)
{
    EditorInstance instance;
    const double lo = 0.0, hi = 1.0;
    IMeter bar(instance.plugin.get(), kLeftColumn, kBar, &lo, &hi, false, true, -24.0);
    bar.ClearDirty();
    EXPECT_FALSE(bar.NeedsRepaint());
    bar.ApplyPlugValue(1.7);
    EXPECT_EQ(bar.Level(), 1.0);
    EXPECT_TRUE(bar.NeedsRepaint());
    MeterCanvas canvas;
    // The bar belongs to no editor, so it is painted by hand and its mark cleared before the next
    // check.
    bar.Paint(&canvas.editor);
    bar.ClearDirty();
    EXPECT_FALSE(bar.NeedsRepaint());
    // Compared with the stored level, which is the clamped 1.0 and not the 1.7 that was sent.
    bar.ApplyPlugValue(1.0); // unchanged
    EXPECT_FALSE(bar.NeedsRepaint());
    bar.ApplyPlugValue(-0.5);
    EXPECT_EQ(bar.Level(), 0.0);
    EXPECT_TRUE(bar.NeedsRepaint());
    // Not a number fills nothing rather than reaching the pixel arithmetic.
    EXPECT_EQ(MeterBarRect(kLeftColumn, Position(std::nan("")), false, 0.0, 1.0).Empty(), true);
}

TEST(IMeter, PositionRulesOtherThanTheLayouts)
{
    // Linear: 0.5 puts the top of the bar half-way up.
    EXPECT_EQ(MeterBarRect(kLeftColumn, MeterPosition(0.5, false, false, -24.0, FloorAmp()), false,
                           0.0, 1.0),
              IRECT(398, 111, 424, 180));
    // Inverted on the decibel scale: 0 draws nothing, above 1 - floor the whole rectangle.
    const double p0 = MeterPosition(0.0, true, true, -24.0, FloorAmp());
    EXPECT_EQ(p0, 0.0);
    EXPECT_TRUE(MeterBarRect(kLeftColumn, p0, true, 0.0, 1.0).Empty());
    // Inverted mode measures |1 - v|, here a millionth below the floor amplitude, so the position
    // is held at 1.
    const double pFull = MeterPosition(1.0 - FloorAmp() + 1e-6, true, true, -24.0, FloorAmp());
    EXPECT_EQ(pFull, 1.0);
    EXPECT_EQ(MeterBarRect(kLeftColumn, pFull, true, 0.0, 1.0), kLeftColumn);
    // Inverted, 0.5 has |1 - v| = 0.5 at -6.02 dB: p = 0.2509, hanging to T + p (B - T).
    const double pHalf = MeterPosition(0.5, true, true, -24.0, FloorAmp());
    EXPECT_NEAR(pHalf, 20.0 * std::log10(0.5) / -24.0, 1e-12);
    EXPECT_EQ(MeterBarRect(kLeftColumn, pHalf, true, 0.0, 1.0), IRECT(398, 42, 424, 76));
    // A floor at or below -240 dB has amplitude 0 and still places levels.
    EXPECT_EQ(MeterFloorAmplitude(-240.0), 0.0);
    EXPECT_EQ(MeterFloorAmplitude(-300.0), 0.0);
    EXPECT_NEAR(MeterPosition(1.0, true, false, -240.0, 0.0), 1.0, 1e-12);
    // 0.1 is -20 dB, which leaves 220 of the 240 dB below it.
    EXPECT_NEAR(MeterPosition(0.1, true, false, -240.0, 0.0), 220.0 / 240.0, 1e-12);
    // The window: showing 0.5 ... 1 puts 0.75 half-way.
    EXPECT_EQ(MeterPixelY(0.75, kLeftColumn, 0.5, 1.0), 111);
    // Levels outside the window stop at the column's edges: 0.25 is below 0.5 and stays at the
    // bottom.
    EXPECT_EQ(MeterPixelY(0.25, kLeftColumn, 0.5, 1.0), 180);
    EXPECT_EQ(MeterPixelY(2.0, kLeftColumn, 0.0, 1.0), 42);
}

TEST(IMeterRange, BandBetweenTheSlowPeakAndTheRms)
{
    struct Case
    {
        double upper, lower;
        IRECT band;
        bool empty;
    };
    // The inset of 5 narrows the column to 403 to 419. The upper level gives the top and the lower
    // one the bottom, so swapped levels yield a top of 111 below a bottom of 76, which has to
    // count as empty.
    const Case kCases[] = {
        {0.5, 0.25, IRECT(403, 76, 419, 111), false},
        {0.5, 0.5, IRECT(403, 76, 419, 76), true},   // equal levels: empty
        {0.25, 0.5, IRECT(403, 111, 419, 76), true}, // RMS above the peak: nothing
        {0.0, 0.0, IRECT(403, 180, 419, 180), true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.upper * 10 + c.lower);
        const IRECT band =
            MeterBandRect(kLeftColumn, Position(c.upper), Position(c.lower), 5, 0.0, 1.0);
        EXPECT_EQ(band, c.band);
        EXPECT_EQ(band.Empty(), c.empty);
    }

    MeterCanvas canvas;
    const double lo = 0.0, hi = 1.0;
    std::atomic<double> upper{0.5}, lower{0.25};
    canvas.editor.AddControl(new IMeterRange(canvas.instance.plugin.get(), kLeftColumn, kBand,
                                             &upper, &lower, &lo, &hi, 5, true, -24.0));
    canvas.editor.OpenWindow();
    EXPECT_EQ(canvas.RowsIn(403, MeterCanvas::Over(kBand)), Span(76, 111));
    EXPECT_EQ(canvas.RowsIn(418, MeterCanvas::Over(kBand)), Span(76, 111));
    EXPECT_TRUE(canvas.RowsIn(402, MeterCanvas::Over(kBand)).empty());
    EXPECT_TRUE(canvas.RowsIn(419, MeterCanvas::Over(kBand)).empty());
    // Read at paint time: a new RMS above the peak leaves nothing.
    lower.store(0.7);
    // The store touches only the atomic and no control, so the test asks for a full paint.
    canvas.editor.PaintAll();
    EXPECT_TRUE(canvas.RowsIn(410, MeterCanvas::Over(kBand)).empty());
}

TEST(IMeter, LayoutMetersFollowTheFeedFields)
{
    EditorInstance instance;
    Kestrovane& k = *instance.plugin;
    k.levelBar[0]->ApplyPlugValue(0.5);
    k.peakMarker[1]->ApplyPlugValue(0.25);
    k.slowPeak[0].store(0.5);
    k.rmsLevel[0].store(0.25);
    instance.Tick();
    const auto background = BackgroundCanvas();
    const LICE_Bitmap& canvas = *instance.Editor()->Canvas();
    // Left column, outside the band's inset and off the scale's tick rows: bar over background.
    for (int y : {80, 120, 170})
        EXPECT_EQ(canvas.Pixel(400, y),
                  LICE_BlendPixel(background->Pixel(400, y), PixelFromColor(kBar), 133));
    // Row 70 is above the bar's top at 76 and between the scale's ticks at 65 and 76, so bare
    // background is expected.
    EXPECT_EQ(canvas.Pixel(400, 70), background->Pixel(400, 70));
    // Inside the band, below the label column: band over bar over background.
    const uint32_t barred = LICE_BlendPixel(background->Pixel(405, 80), PixelFromColor(kBar), 133);
    // Blending order matters: the band goes over the already blended bar. Row 80 falls between the
    // ticks at 76 and 88, and x 405 is left of the labels.
    EXPECT_EQ(canvas.Pixel(405, 80), LICE_BlendPixel(barred, PixelFromColor(kBand), 173));
    // Right column: the marker at 0.25 spans y 109 to 113.
    EXPECT_EQ(canvas.Pixel(445, 110), PixelFromColor(kMarker));
    EXPECT_EQ(canvas.Pixel(445, 108), background->Pixel(445, 108));
}

// The audio thread pushes while the main thread paints; a thread sanitizer run checks that these
// exchanges are free of data races.
TEST(IMeter, PushesFromTheAudioThreadWhileTheEditorPaints)
{
    EditorInstance instance;
    Kestrovane& k = *instance.plugin;
    constexpr int kBlocks = 200;
    std::thread audio(
        [&k]
        {
            // Runs to kBlocks inclusive so that the last value is 200 / 200, exactly 1.0, as the
            // final checks require.
            for (int i = 0; i <= kBlocks; ++i)
            {
                const double v = double(i) / kBlocks;
                k.attachedEditor->PushValueToControl(k.peakReadoutIndex[0], v);
                k.attachedEditor->PushValueToControl(k.peakReadoutIndex[1], v);
                for (int c = 0; c < 2; ++c)
                {
                    k.levelBar[c]->ApplyPlugValue(v);
                    k.peakMarker[c]->ApplyPlugValue(v);
                    // Relaxed order is enough for independent levels. A paint may pair a new peak
                    // with an old RMS, and the band copes with either order of the two.
                    k.slowPeak[c].store(v, std::memory_order_relaxed);
                    k.rmsLevel[c].store(v / 2, std::memory_order_relaxed);
                }
            }
        });
    for (int i = 0; i < kBlocks; ++i)
        instance.Tick();
    // Joining makes the thread's last writes visible here; before it, the levels could be any step
    // of the ramp.
    audio.join();
    EXPECT_EQ(k.levelBar[0]->Level(), 1.0);
    EXPECT_EQ(dynamic_cast<ITextVU*>(k.attachedEditor->GetControl(7))->heldLevel.load(), 1.0);
}

// The real hand-over: blocks rendered on an audio thread feed the meters the editor paints.
TEST(IMeter, RenderedBlocksFeedTheMetersWhileTheEditorPaints)
{
    EditorInstance instance;
    Kestrovane& k = *instance.plugin;
    // Channels and block size are set before the reset, and the reset comes before the first
    // block. 512 matches the buffers below.
    k.SetActiveChannels(2, 2);
    k.SetMaxBlockSize(512);
    k.HandleReset();
    constexpr int kBlocks = 100;
    std::thread audio(
        [&k]
        {
            std::vector<float> left(512), right(512), outLeft(512), outRight(512);
            // The sine has a period of about 100 samples, so each block holds some five full
            // cycles and reaches peaks of about 0.5.
            for (size_t i = 0; i < 512; ++i)
                left[i] = right[i] = static_cast<float>(0.5 * std::sin(0.0627 * double(i)));
            const float* inputs[2] = {left.data(), right.data()};
            float* outputs[2] = {outLeft.data(), outRight.data()};
            for (int b = 0; b < kBlocks; ++b)
                k.RenderFromHost(inputs, outputs, 512);
        });
    for (int i = 0; i < kBlocks; ++i)
        instance.Tick();
    audio.join();
    // The loop's ticks may all have run before the last block, so one more follows the join.
    instance.Tick();
    // Half the input's peak is a loose bound: it shows that the signal arrives without fixing the
    // exact level.
    EXPECT_GT(k.levelBar[0]->Level(), 0.25);
    EXPECT_GT(k.slowPeak[0].load(), 0.25);
    EXPECT_GT(instance.Control<ITextVU>(7)->heldLevel.load(), 0.25);
}
