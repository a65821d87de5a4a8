/*
 * Drives the about box through simulated clicks and timer ticks and checks its layout, its drawing
 * and the link that it adds to the editor. A click changes the box's value at once, while target
 * area, texts and link visibility follow at the next paint, so the tests call Tick or OnTimerTick
 * between a click and those checks. The link control belongs to the box from the start but joins
 * the editor's list only at the first paint, directly above the box. The last test covers an
 * editor that has no room for it.
 */
#include "EditorTestSupport.h"

#include "editor/AboutBox.h"
#include "platform/IPlugRTAS.h"

#include <string>

namespace
{
// Position of the box in the editor's control list; the link takes the next one, 22.
constexpr int kAboutBox = 21;
}

TEST(zyrAboutBox, AreasAndTexts)
{
    // With false the window stays closed, so nothing has been painted and the state from
    // construction can be checked.
    EditorInstance instance(false);
    auto* box = instance.Control<zyrAboutBox>(kAboutBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(instance.Editor()->NControls(), 22); // the link joins at the first paint
    EXPECT_EQ(box->nameArea, IRECT(99, 10, 199, 34));
    EXPECT_EQ(box->versionArea, IRECT(66, 34, 166, 50));
    EXPECT_EQ(box->hostArea, IRECT(86, 57, 226, 73));
    EXPECT_EQ(box->apiArea, IRECT(111, 80, 211, 96));
    EXPECT_EQ(box->architectureArea, IRECT(98, 102, 170, 118));
    EXPECT_EQ(box->linkArea, IRECT(7, 158, 179, 178));
    EXPECT_EQ(box->effectName, "Kestrovane");
    EXPECT_EQ(box->versionText, "v1.0.5");
    EXPECT_EQ(box->apiText, "RTAS");
    EXPECT_EQ(box->architectureText, IPlugBase::ArchitectureText());
    EXPECT_EQ(box->nameLabel->ShownText(), "Kestrovane");
    EXPECT_EQ(box->hostLabel->ShownText(), "");
    EXPECT_EQ(box->linkControl->Address(), "https://orvantica.example/plugins/Kestrovane");
    EXPECT_EQ(box->linkControl->BackupAddress(), "https://orvantica.example/");
    EXPECT_TRUE(box->linkControl->IsHidden());
    // -1 means that the link is not in the editor's list yet; it becomes 22 once the window has
    // opened.
    EXPECT_EQ(box->linkIndex, -1);
    // Before its first paint the box's target is its whole image.
    EXPECT_EQ(box->TargetRect(), box->Rect());
    EXPECT_EQ(box->Rect().L, 2);
    EXPECT_EQ(box->Rect().T, 2);

    // Codes 0 to 4 have names; a value on either side of that range gives "Unknown".
    const std::pair<int, const char*> kApis[] = {{0, "VST"},     {1, "VST3"}, {2, "Audio Units"},
                                                 {3, "RTAS"},    {4, "AAX"},  {5, "Unknown"},
                                                 {-1, "Unknown"}};
    for (const auto& [code, name] : kApis)
        EXPECT_STREQ(InterfaceNameForCode(code), name);
}

TEST(zyrAboutBox, OpensClosesAndFollowsTheLink)
{
    // By default the window is opened, so the first paint has already run and the link has its
    // index.
    EditorInstance instance;
    auto* box = instance.Control<zyrAboutBox>(kAboutBox);
    IGraphics* editor = instance.Editor();
    ASSERT_EQ(box->linkIndex, 22);
    EXPECT_EQ(editor->GetControl(22), box->linkControl);
    EXPECT_EQ(box->TargetRect(), IRECT(2, 2, 96, 26));
    EXPECT_EQ(editor->ControlIndexAt(50, 50), 0); // closed: only the background lies at (50, 50)
    EXPECT_EQ(editor->ControlIndexAt(10, 10), kAboutBox);

    instance.Click(10, 10);
    EXPECT_EQ(box->Value(), 1.0);
    // The click has changed only the value. This tick repaints the box, which widens its target to
    // the whole editor, shows the link and fills in the host name.
    instance.Tick();
    EXPECT_EQ(box->openArea, IRECT(0, 0, 460, 204));
    EXPECT_EQ(box->TargetRect(), box->openArea);
    EXPECT_FALSE(box->linkControl->IsHidden());
    EXPECT_EQ(box->hostLabel->ShownText(), "Unknown"); // no host process
    EXPECT_EQ(editor->ControlIndexAt(50, 50), kAboutBox);
    EXPECT_EQ(editor->ControlIndexAt(184, 100), kAboutBox); // over a knob
    EXPECT_EQ(editor->ControlIndexAt(100, 170), 22);

    // The link opens the maker's page and the box stays open.
    instance.Click(100, 170);
    EXPECT_EQ(instance.Services()->TakeOpenedAddresses(),
              std::vector<std::string>{"https://orvantica.example/plugins/Kestrovane"});
    EXPECT_EQ(box->Value(), 1.0);

    // A press on a knob closes the box and leaves the knob alone.
    const double saturation = instance.plugin->GetParam(kSaturation)->value;
    instance.Click(184, 100);
    EXPECT_EQ(box->Value(), 0.0);
    EXPECT_EQ(instance.plugin->GetParam(kSaturation)->value, saturation);
    // The value is already 0, but the link stays visible and the target stays wide until this
    // repaint.
    instance.Tick();
    EXPECT_TRUE(box->linkControl->IsHidden());
    EXPECT_EQ(box->TargetRect(), IRECT(2, 2, 96, 26));
    EXPECT_NE(editor->ControlIndexAt(100, 170), 22); // the link is hidden again
    EXPECT_EQ(editor->ControlIndexAt(184, 100), 17);
}

TEST(zyrAboutBox, OpenBoxDrawsTheImageOverTheEditor)
{
    EditorInstance instance;
    auto* box = instance.Control<zyrAboutBox>(kAboutBox);
    const auto about = LoadResourceImage("about.png");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(box->Rect(), IRECT(2, 2, 2 + about->Width(), 2 + about->Height()));
    // Copies the closed editor's pixels before the click, because opening the box paints over the
    // same canvas.
    LICE_Bitmap closed(460, 204);
    closed.Pixels() = instance.Editor()->Canvas()->Pixels();

    instance.Click(10, 10);
    instance.Tick();
    // Where the image has no text, the canvas is the image over what the closed editor showed.
    const LICE_Bitmap& canvas = *instance.Editor()->Canvas();
    int checked = 0;
    // Samples every seventh pixel in both directions. The box lies at (2, 2), so canvas pixel (x,
    // y) comes from image pixel (x - 2, y - 2).
    for (int y = box->Rect().T; y < box->Rect().B; y += 7)
        for (int x = box->Rect().L; x < box->Rect().R; x += 7)
        {
            bool inText = false;
            for (const IRECT& r : {box->nameArea, box->versionArea, box->hostArea, box->apiArea,
                                   box->architectureArea})
                inText = inText || r.Contains(x, y);
            if (inText)
                continue;
            const uint32_t source = about->Pixel(x - 2, y - 2);
            // The low byte of the image pixel is passed as the blend weight, so the expected value
            // also holds where the image is partly transparent.
            ASSERT_EQ(canvas.Pixel(x, y),
                      LICE_BlendPixel(closed.Pixel(x, y), source, int(source & 0xFF)))
                << x << "," << y;
            ++checked;
        }
    // Guards against an empty check: if the text areas or an empty rectangle swallowed all the
    // samples, the loop would pass without comparing anything.
    EXPECT_GT(checked, 100);
    // The five texts are written into their areas.
    for (const IRECT& r :
         {box->nameArea, box->versionArea, box->hostArea, box->apiArea, box->architectureArea})
    {
        // Rebuilds the open box without its texts, as the image over the closed canvas. A pixel
        // that differs from this inside a text area must come from the text.
        auto underneath = std::make_unique<LICE_Bitmap>(460, 204);
        underneath->Pixels() = closed.Pixels();
        const BitmapStrip strip(about.get(), about->Width(), about->Height(), 1);
        LICE_BlitFrame(*underneath, strip, box->Rect(), 1, nullptr);
        EXPECT_GT(DifferingPixels(canvas, *underneath, r), 0);
    }
}

TEST(zyrAboutBox, DoubleClickOnTheClosedAreaOpensAndClosesAgain)
{
    EditorInstance instance;
    auto* box = instance.Control<zyrAboutBox>(kAboutBox);
    MouseModifiers left = LeftButton();
    instance.Editor()->HandleMousePress(10, 10, &left);
    instance.Editor()->HandleMouseRelease(10, 10, &left);
    EXPECT_EQ(box->Value(), 1.0);
    // A double click arrives after an ordinary press and release. The first press opens the box
    // and the double click closes it, with no repaint in between.
    instance.Editor()->HandleMouseDoubleClick(10, 10, &left);
    EXPECT_EQ(box->Value(), 0.0);
}

TEST(zyrAboutBox, NamesTheHostItRunsIn)
{
    // Here the plug-in runs inside a process, unlike in the other tests, so the box has a host to
    // ask for its name. The lambda gives the process its plug-in.
    IPlugProcessRTAS process(MakeCode('E', 'F', 'N', '2'),
                             []() -> IPlugRTAS* { return CreateKestrovane(); });
    process.SetHostCode(kHostCommandLine);
    ASSERT_NE(process.OpenView(), nullptr);
    IGraphics* editor = process.Plug()->attachedEditor;
    auto* box = dynamic_cast<zyrAboutBox*>(editor->GetControl(kAboutBox));
    ASSERT_NE(box, nullptr);
    MouseModifiers left = LeftButton();
    editor->HandleMousePress(10, 10, &left);
    editor->HandleMouseRelease(10, 10, &left);
    editor->OnTimerTick();
    EXPECT_EQ(box->hostLabel->ShownText(), "Kestrovane CLI");
    process.SetHostCode(kHostProTools);
    // A new host code changes nothing in the controls themselves, so they are marked for
    // repainting to make the box read the name again.
    editor->MarkAllControlsDirty();
    editor->OnTimerTick();
    EXPECT_EQ(box->hostLabel->ShownText(), "ProTools");
}

TEST(zyrAboutBox, WorksWithoutTheLinkAFullEditorRefused)
{
#ifndef NDEBUG
    GTEST_SKIP() << "a full editor asserts in debug builds";
#endif
    EditorInstance instance(false);
    IGraphics editor(instance.plugin.get(), 460, 204, 30);
    // Leaves exactly one free slot. The box takes it as index kMaxControls - 1, and its link then
    // finds the list full.
    while (editor.NControls() < IGraphics::kMaxControls - 1)
        editor.AddControl(
            new IPanelControl(instance.plugin.get(), IRECT(0, 0, 1, 1), IColor(255, 0, 0, 0)));
    const BitmapStrip about = editor.FetchBitmap(106, "resources/img/about.png", 1);
    const IText style;
    auto* box = new zyrAboutBox(instance.plugin.get(), 2, 2, &about, IRECT(2, 2, 96, 26), &style);
    ASSERT_EQ(editor.AddControl(box), IGraphics::kMaxControls - 1);

    editor.OpenWindow(); // the first paint offers the link, and the full editor refuses it
    EXPECT_EQ(editor.NControls(), IGraphics::kMaxControls);
    EXPECT_EQ(box->linkIndex, -1);
    // The refused link is gone, so opening, painting and closing the box must all work with a null
    // pointer here.
    EXPECT_EQ(box->linkControl, nullptr);

    MouseModifiers left = LeftButton();
    editor.HandleMousePress(10, 10, &left);
    editor.HandleMouseRelease(10, 10, &left);
    editor.OnTimerTick();
    EXPECT_EQ(box->TargetRect(), IRECT(0, 0, 460, 204));
    // No link above the box: a press where it would lie closes the box.
    EXPECT_EQ(editor.ControlIndexAt(100, 170), IGraphics::kMaxControls - 1);
    // This point lies inside the link's usual area, but with no link above it the press reaches
    // the box and closes it.
    editor.HandleMousePress(100, 170, &left);
    editor.HandleMouseRelease(100, 170, &left);
    editor.OnTimerTick();
    EXPECT_EQ(box->Value(), 0.0);
    EXPECT_EQ(box->TargetRect(), IRECT(2, 2, 96, 26));
    EXPECT_TRUE(editor.ScriptedServices()->TakeOpenedAddresses().empty());
}
