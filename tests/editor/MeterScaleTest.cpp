#include "EditorTestSupport.h"

#include "editor/MeterScale.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

const IRECT kScaleRect(398, 42, 450, 180);
const IColor kBlack(255, 0, 0, 0);
const IColor kWhite(255, 255, 255, 255);

// The layout's scale alone on a white editor, placed as the reset hook places it.
struct ScaleCanvas
{
    EditorInstance instance;
    IGraphics editor{instance.plugin.get(), 460, 204, 30};
    vuLines* scale = nullptr;

    explicit ScaleCanvas(bool linearDb = true, double lowDb = -24.0)
    {
        editor.AddControl(new IPanelControl(instance.plugin.get(), IRECT(0, 0, 460, 204), kWhite));
        const IText style(11, kBlack, "Ubuntu", 0, 1, 0, 2, kWhite, kBlack);
        scale = new vuLines(instance.plugin.get(), kScaleRect, kBlack, &style, ScaleMarkTable,
                            kScaleMarkCount, linearDb, 0.0, -24.0);
        editor.AddControl(scale);
        scale->tickRatio = 0.4;
        scale->lowDb = lowDb;
        scale->lowAmplitude = lowDb <= -240.0 ? 0.0 : std::pow(10.0, lowDb / 20.0);
        scale->UpdateLinePositions();
        editor.OpenWindow();
    }
    bool Black(int x, int y) const
    {
        return editor.Canvas()->Pixel(x, y) == PixelFromColor(kBlack);
    }
    // Rows whose pixel at x is black: the tick rows at the scale's edges.
    std::vector<int> BlackRows(int x) const
    {
        std::vector<int> rows;
        for (int y = 0; y < 204; ++y)
            if (Black(x, y))
                rows.push_back(y);
        return rows;
    }
};

} // namespace

TEST(vuLines, LabelsOfTheMarks)
{
    const std::pair<double, const char*> kCases[] = {{0.0, " 0"},    {-0.1, "-0.1"}, {-1.5, "-1.5"},
                                                     {-10.0, "-10"}, {-24.0, "-24"}, {-3.0, "-3"},
                                                     {-0.8, "-0.8"}};
    for (const auto& [mark, label] : kCases)
    {
        SCOPED_TRACE(mark);
        EXPECT_EQ(ScaleMarkLabel(mark), label);
    }
}

TEST(vuLines, TenMarksWithTheirTicksAndLabels)
{
    struct Case
    {
        double mark;
        double y;
        int tickY;
        IRECT label;
    };
    const Case kCases[] = {
        {-2, 53.5, 53, IRECT(412, 48, 436, 58)},      {-4, 65, 65, IRECT(412, 60, 436, 70)},
        {-6, 76.5, 76, IRECT(412, 71, 436, 81)},      {-8, 88, 88, IRECT(412, 83, 436, 93)},
        {-10, 99.5, 99, IRECT(412, 94, 436, 104)},    {-12, 111, 111, IRECT(412, 106, 436, 116)},
        {-14, 122.5, 122, IRECT(412, 117, 436, 127)}, {-16, 134, 134, IRECT(412, 129, 436, 139)},
        {-18, 145.5, 145, IRECT(412, 140, 436, 150)}, {-20, 157, 157, IRECT(412, 152, 436, 162)},
    };
    ScaleCanvas canvas;
    const ScaleGeometry g = ScaleGeometryFor(kScaleRect, 0.4, 0, 0, 0, 11);
    EXPECT_EQ(g.leftTickEnd, 408);
    EXPECT_EQ(g.rightTickStart, 439);
    EXPECT_EQ(g.labelCentre, 424);
    EXPECT_EQ(g.halfTextSize, 5);

    std::vector<int> tickRows;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.mark);
        // Positions: 180 - 5.75 (v + 24).
        int i = 0;
        while (ScaleMarkTable[i] != c.mark)
            ++i;
        EXPECT_DOUBLE_EQ(canvas.scale->positions[static_cast<size_t>(i)], c.y);
        EXPECT_EQ(ScaleLabelRect(c.y, g), c.label);
        tickRows.push_back(c.tickY);
        // Left tick from L to 408 and right tick from 439 to R, both ends included.
        for (int x : {398, 403, 408, 439, 445, 450})
            EXPECT_TRUE(canvas.Black(x, c.tickY)) << x;
        for (int x : {409, 438, 451})
            EXPECT_FALSE(canvas.Black(x, c.tickY)) << x;
        // The label draws inside its rectangle.
        int inked = 0;
        for (int y = c.label.T; y < c.label.B; ++y)
            for (int x = c.label.L; x < c.label.R; ++x)
                inked += canvas.editor.Canvas()->Pixel(x, y) != PixelFromColor(kWhite);
        EXPECT_GT(inked, 0);
    }
    // Exactly these ten tick rows: 0 dB (y 42) and -24 dB (y 180) lie within 3 pixels of the edges,
    // every other mark within 10 pixels of one drawn before it.
    EXPECT_EQ(canvas.BlackRows(400), tickRows);
    EXPECT_EQ(canvas.BlackRows(445), tickRows);
    // Between the ticks, nothing but the labels.
    for (int y = 42; y < 180; ++y)
    {
        bool inLabel = false;
        for (const Case& c : kCases)
            inLabel = inLabel || (y >= c.label.T && y < c.label.B);
        if (inLabel)
            continue;
        for (int x = 409; x < 439; ++x)
            ASSERT_EQ(canvas.editor.Canvas()->Pixel(x, y), PixelFromColor(kWhite)) << x << "," << y;
    }
}

TEST(vuLines, AmplitudeModeDrawsItsOwnMarks)
{
    ScaleCanvas canvas(false);
    // Naive placement: y = B + (T - B) (10^(v/20) - a0) / (1 - a0), a0 at -24 dB.
    const double a0 = std::pow(10.0, -24.0 / 20.0);
    std::vector<int> expected;
    for (double mark : {-0.8, -1.5, -2.5, -3.5, -5.0, -7.0, -9.0, -12.0, -16.0})
        expected.push_back(
            static_cast<int>(180.0 - 138.0 * (std::pow(10.0, mark / 20.0) - a0) / (1.0 - a0)));
    EXPECT_EQ(canvas.BlackRows(400), expected);
}

TEST(vuLines, DrawingRules)
{
    // More than 10 pixels from the last mark drawn; the top edge counts before the first.
    EXPECT_FALSE(ScaleMarkIsDrawn(52.0, 42.0, kScaleRect));
    EXPECT_TRUE(ScaleMarkIsDrawn(52.0001, 42.0, kScaleRect));
    EXPECT_FALSE(ScaleMarkIsDrawn(63.5, 53.5, kScaleRect));
    EXPECT_FALSE(ScaleMarkIsDrawn(45.0, 60.0, kScaleRect)); // within 3 pixels of T
    EXPECT_TRUE(ScaleMarkIsDrawn(45.1, 60.0, kScaleRect));
    EXPECT_FALSE(ScaleMarkIsDrawn(177.0, 150.0, kScaleRect)); // within 3 pixels of B
    EXPECT_TRUE(ScaleMarkIsDrawn(176.9, 150.0, kScaleRect));
    // Marks above 0 dB clamp to T and below the floor to B; neither is drawn.
    EXPECT_EQ(ScaleMarkPosition(3.0, 0.0, -24.0, 0.0, true, kScaleRect), 42.0);
    EXPECT_EQ(ScaleMarkPosition(-30.0, 0.0, -24.0, 0.0, true, kScaleRect), 180.0);
    // topDb shifts the marks.
    EXPECT_DOUBLE_EQ(ScaleMarkPosition(-8.0, -2.0, -24.0, 0.0, true, kScaleRect),
                     180.0 - 5.75 * 18.0);
}

TEST(vuLines, DegenerateScalesDrawNothing)
{
    for (const auto& [linear, lowDb] : {std::pair{true, 0.0}, std::pair{false, 0.0}})
    {
        SCOPED_TRACE(linear);
        ScaleCanvas canvas(linear, lowDb);
        for (double y : canvas.scale->positions)
            EXPECT_EQ(y, 42.0);
        EXPECT_TRUE(canvas.BlackRows(400).empty());
    }
}

TEST(vuLines, LabelsStayWhenTheScaleMoves)
{
    ScaleCanvas canvas;
    const std::vector<std::string> before = canvas.scale->labels;
    canvas.scale->topDb = -6.0;
    canvas.scale->lowDb = -48.0;
    canvas.scale->UpdateLinePositions();
    EXPECT_EQ(canvas.scale->labels, before);
    EXPECT_EQ(canvas.scale->positions.size(), 26u);
}

TEST(vuLines, TheLayoutScale)
{
    EditorInstance instance;
    vuLines* scale = instance.plugin->scaleMarks;
    ASSERT_EQ(scale, instance.Control<vuLines>(9));
    EXPECT_EQ(scale->Rect(), kScaleRect);
    EXPECT_EQ(scale->tickRatio, 0.4);
    EXPECT_EQ(scale->count, 26);
    EXPECT_TRUE(scale->linearDb);
    EXPECT_EQ(scale->topDb, 0.0);
    EXPECT_EQ(scale->labelStyle.size, 11);
    EXPECT_EQ(scale->labelStyle.color, kBlack);
    EXPECT_EQ(scale->labelStyle.align, 1);
    EXPECT_EQ(scale->lineColor, kBlack);
    EXPECT_EQ(scale->ParamIdx(), -1);
    EXPECT_TRUE(scale->NeedsRepaint());
}

TEST(vuLines, FirstPositionsComeFromTheMarksThemselves)
{
    EditorInstance instance;
    const IText style;
    // Before any reset: B - v * H (linear) or B - 10^(v/20) * H, unclamped.
    vuLines linear(instance.plugin.get(), kScaleRect, kBlack, &style, ScaleMarkTable,
                   kScaleMarkCount, true, 0.0, -24.0);
    EXPECT_DOUBLE_EQ(linear.positions[9], 180.0 + 2.0 * 138.0);
    EXPECT_DOUBLE_EQ(linear.positions[0], 180.0);
    vuLines amplitude(instance.plugin.get(), kScaleRect, kBlack, &style, ScaleMarkTable,
                      kScaleMarkCount, false, 0.0, -24.0);
    EXPECT_DOUBLE_EQ(amplitude.positions[0], 42.0);
    EXPECT_DOUBLE_EQ(amplitude.positions[9], 180.0 - std::pow(10.0, -0.1) * 138.0);
    // No marks: nothing to place, nothing drawn.
    vuLines none(instance.plugin.get(), kScaleRect, kBlack, &style, nullptr, 0, true, 0.0, -24.0);
    none.UpdateLinePositions();
    EXPECT_TRUE(none.positions.empty());
    EXPECT_TRUE(none.IsDirty());
}
