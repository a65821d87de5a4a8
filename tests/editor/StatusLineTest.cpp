#include "EditorTestSupport.h"

#include "editor/StatusLine.h"

#include <string>

TEST(ITextZoltMSGControl, AlphaWhileTheTextAges)
{
    struct Case
    {
        int frame;
        int alpha;
        bool expired;
    };
    const Case kCases[] = {{1, 255, false},   {150, 255, false}, {151, 246, false},
                           {152, 238, false}, {165, 127, false}, {170, 85, false},
                           {179, 8, false},   {180, 0, false},   {181, 0, true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.frame);
        const StatusLineAge age = StatusLineAgeAt(c.frame, 30, 5.0, 1.0, 255);
        EXPECT_EQ(age.alpha, c.alpha);
        EXPECT_EQ(age.expired, c.expired);
    }
    // A frame rate of 0 expires a text at its first paint.
    EXPECT_TRUE(StatusLineAgeAt(1, 0, 5.0, 1.0, 255).expired);
}

TEST(ITextZoltMSGControl, PostedTextShowsForSixSecondsOfFrames)
{
    EditorInstance instance;
    ITextZoltMSGControl* line = instance.plugin->messageLine;
    ASSERT_EQ(line, instance.Control<ITextZoltMSGControl>(19));
    EXPECT_EQ(line->Rect(), IRECT(96, 6, 312, 24));
    EXPECT_EQ(line->ParamIdx(), -1);
    EXPECT_STREQ(line->TextPointer(), "");

    PostStatusText(instance.plugin.get(), "Preset File Saved");
    EXPECT_EQ(instance.Editor()->TakeStatusTexts(), std::vector<std::string>{"Preset File Saved"});
    EXPECT_EQ(line->holdSeconds, 5.0);
    EXPECT_EQ(line->fadeSeconds, 1.0);
    const auto background = BackgroundCanvas();
    instance.Tick(150);
    EXPECT_EQ(line->frameCount, 150);
    EXPECT_EQ(line->frameRate, 30);
    EXPECT_GT(DifferingPixels(*instance.Editor()->Canvas(), *background, line->Rect()), 0);
    instance.Tick(30);
    EXPECT_EQ(line->frameCount, 180);
    EXPECT_STREQ(line->TextPointer(), "Preset File Saved");
    // Alpha 0 at frame 180: nothing of the text shows any more.
    EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *background, line->Rect()), 0);
    instance.Tick();
    EXPECT_STREQ(line->TextPointer(), "");
    // Empty: after one more frame no longer repainted.
    instance.Tick();
    EXPECT_FALSE(line->NeedsRepaint());
}

TEST(ITextZoltMSGControl, PostingTheSameTextRestartsIt)
{
    EditorInstance instance;
    ITextZoltMSGControl* line = instance.plugin->messageLine;
    PostStatusText(instance.plugin.get(), "Error Saving");
    instance.Tick(90);
    PostStatusText(instance.plugin.get(), "Error Saving");
    EXPECT_EQ(line->frameCount, 0);
    instance.Tick(180);
    EXPECT_STREQ(line->TextPointer(), "Error Saving");
    instance.Tick();
    EXPECT_STREQ(line->TextPointer(), "");
}

TEST(ITextZoltMSGControl, EmptyPostClearsAndAMenuResultShowsInFull)
{
    EditorInstance instance;
    ITextZoltMSGControl* line = instance.plugin->messageLine;
    const auto background = BackgroundCanvas();
    PostStatusText(instance.plugin.get(), "Saved to FXP");
    instance.Tick(10);
    line->ClearDirty();
    line->ClearDirty();
    PostStatusText(instance.plugin.get(), "");
    EXPECT_TRUE(line->NeedsRepaint());
    EXPECT_STREQ(line->TextPointer(), "");
    instance.Tick();
    EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *background, line->Rect()), 0);

    // A menu action posts "" and then its result within one frame.
    PostStatusText(instance.plugin.get(), "");
    PostStatusText(instance.plugin.get(), "Loaded from FXB");
    EXPECT_EQ(line->frameCount, 0);
    instance.Tick();
    EXPECT_EQ(line->frameCount, 1);
    EXPECT_STREQ(line->TextPointer(), "Loaded from FXB");
}

TEST(ITextZoltMSGControl, NothingAgesWhileTheWindowIsClosed)
{
    EditorInstance instance(false);
    ITextZoltMSGControl* line = instance.plugin->messageLine;
    PostStatusText(instance.plugin.get(), "Preset Loaded-> Warm");
    instance.Tick(500); // the timer runs only while the window is open
    EXPECT_EQ(line->frameCount, 0);
    instance.Open();
    instance.Tick(179);
    EXPECT_EQ(line->frameCount, 180);
    EXPECT_STREQ(line->TextPointer(), "Preset Loaded-> Warm");
    instance.Tick();
    EXPECT_STREQ(line->TextPointer(), "");
}

TEST(ITextZoltMSGControl, AFrameRateOfZeroClearsAtTheFirstPaint)
{
    EditorInstance instance;
    IGraphics editor(instance.plugin.get(), 460, 204, 0);
    IText style;
    auto* line = new ITextZoltMSGControl(instance.plugin.get(), IRECT(96, 6, 312, 24), &style, "");
    editor.AddControl(line);
    line->SetMessage("Preset Saved to Clipboard");
    editor.OpenWindow();
    EXPECT_STREQ(line->TextPointer(), "");
    // A null plug-in or one without a line is ignored.
    PostStatusText(nullptr, "ignored");
}

namespace
{
// Pixels where two canvases differ outside a rectangle.
int DifferingPixelsOutside(const LICE_Bitmap& a, const LICE_Bitmap& b, const IRECT& inside)
{
    return DifferingPixels(a, b, a.Bounds()) - DifferingPixels(a, b, inside);
}
} // namespace

// A text longer than the line is cut at the line's box: everything outside it stays the editor's
// own background and controls, and neither the fade nor a clear leaves anything of the text.
TEST(ITextZoltMSGControl, LongTextStaysInsideTheLineAndLeavesNoTrace)
{
    EditorInstance instance;
    Kestrovane& plugin = *instance.plugin;
    plugin.HandleReset(); // the scale's labels are drawn too
    ITextZoltMSGControl* line = plugin.messageLine;
    const IRECT box = line->Rect();
    instance.Tick();
    LICE_Bitmap empty(460, 204);
    empty.Pixels() = instance.Editor()->Canvas()->Pixels();
    const LICE_Bitmap& canvas = *instance.Editor()->Canvas();

    const std::string longText =
        "Preset Loaded-> Clipboard preset with a name far too long for the message line";
    IRECT whole;
    ASSERT_TRUE(LICE_MeasureText(line->Style(), longText.c_str(), box, &whole));
    ASSERT_GT(whole.R, 460); // drawn uncut, it would run past the editor's edge

    // A long text while it shows, while it fades and once it is cleared by the line itself.
    PostStatusText(&plugin, longText);
    EXPECT_EQ(line->RepaintArea(), box);
    const std::pair<int, bool> kFrames[] = {
        {1, true}, {150, true}, {170, true}, {180, false}, {181, false}};
    int painted = 0;
    for (const auto& [frame, inked] : kFrames)
    {
        SCOPED_TRACE(frame);
        instance.Tick(frame - painted);
        painted = frame;
        EXPECT_EQ(DifferingPixelsOutside(canvas, empty, box), 0);
        if (inked) // the text fills the line to its right end
            EXPECT_GT(DifferingPixels(canvas, empty, IRECT(box.R - 12, box.T, box.R, box.B)), 0);
        else
            EXPECT_EQ(DifferingPixels(canvas, empty, box), 0);
    }
    EXPECT_STREQ(line->TextPointer(), "");

    // Cleared by an empty post, and replaced by a short text, drawn as it always was.
    for (const std::string& t : {longText, std::string(), longText, std::string("Error Saving")})
    {
        SCOPED_TRACE(t);
        PostStatusText(&plugin, t);
        instance.Tick();
        EXPECT_EQ(DifferingPixelsOutside(canvas, empty, box), 0);
        if (t == longText)
            continue;
        LICE_Bitmap expected(460, 204);
        expected.Pixels() = empty.Pixels();
        ASSERT_TRUE(LICE_DrawText(expected, line->Style(), t.c_str(), box));
        EXPECT_EQ(DifferingPixels(canvas, expected, expected.Bounds()), 0);
    }
}
