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

// A text longer than the line is drawn whole, to the editor's edge, and a later text or the
// cleared line leaves nothing of it behind.
TEST(ITextZoltMSGControl, LongTextShowsWholeAndLeavesNothingBehind)
{
    EditorInstance instance;
    ITextZoltMSGControl* line = instance.plugin->messageLine;
    const std::string longText = "Preset Loaded-> " + std::string(60, 'W');
    const IRECT top(0, 0, 460, 26); // above the meter column: only the background and the line
    for (const std::string& t : {longText, std::string("Error Saving"), std::string()})
    {
        SCOPED_TRACE(t);
        PostStatusText(instance.plugin.get(), t);
        instance.Tick();
        auto expected = BackgroundCanvas();
        ASSERT_TRUE(LICE_DrawText(*expected, line->Style(), t.c_str(), line->Rect()));
        EXPECT_EQ(DifferingPixels(*instance.Editor()->Canvas(), *expected, top), 0);
    }
    // The long text did run past the line, to the editor's edge.
    LICE_Bitmap alone(460, 204, IColor(0, 0, 0, 0));
    ASSERT_TRUE(LICE_DrawText(alone, line->Style(), longText.c_str(), line->Rect()));
    int inkNearTheEdge = 0;
    for (int y = line->Rect().T; y < line->Rect().B; ++y)
        for (int x = 450; x < 460; ++x)
            inkNearTheEdge += alone.Pixel(x, y) != 0;
    EXPECT_GT(inkNearTheEdge, 0);
}
