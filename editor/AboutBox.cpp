/*
 * Draws the about box and moves its mouse target between a small closed corner and the whole
 * editor. The constructor collects the texts and builds the link and the labels at fixed offsets
 * from the box's corner, but puts nothing on screen. Paint does the rest: its first call hands the
 * link to the editor, and after that the control value decides between closed and open, with
 * targetRect and the link's visibility following that state.
 */
#include "editor/AboutBox.h"

#include "platform/IGraphics.h"
#include "platform/IPlugRTAS.h"

namespace
{

IRECT Offset(int x, int y, int l, int t, int r, int b)
{
    return IRECT(x + l, y + t, x + r, y + b);
}

} // namespace

const char* InterfaceNameForCode(int interfaceCode)
{
    switch (interfaceCode)
    {
    case 0:
        return "VST";
    case 1:
        return "VST3";
    case 2:
        return "Audio Units";
    case 3:
        return "RTAS";
    case 4:
        return "AAX";
    default:
        return "Unknown";
    }
}

zyrAboutBox::zyrAboutBox(IPlugBase* plugin, int x, int y, const BitmapStrip* image,
                         IRECT closedTarget, const IText* style)
    : IBitmapOverlayControl(plugin, x, y, image, closedTarget)
{
    if (plug)
    {
        versionText = plug->VersionText();
        effectName = plug->EffectName();
        apiText = InterfaceNameForCode(plug->InterfaceCode());
    }
    else
    {
        // Code -1 matches no case and yields "Unknown"; version and effect name stay empty.
        apiText = InterfaceNameForCode(-1);
    }
    architectureText = IPlugBase::ArchitectureText();

    nameArea = Offset(x, y, 97, 8, 197, 32);
    // Offset adds y again, so y is first taken off nameArea.B: 32 remains, and the version starts
    // where the name ends.
    versionArea = Offset(x, y, 64, nameArea.B - y, 164, 48);
    hostArea = Offset(x, y, 84, 55, 224, 71);
    apiArea = Offset(x, y, 109, 78, 209, 94);
    architectureArea = Offset(x, y, 96, 100, 168, 116);
    linkArea = Offset(x, y, 5, 156, 177, 176);

    const std::string address = std::string(kMakerPluginsAddress) + effectName;
    unattachedLink =
        std::make_unique<IURLControl>(plug, linkArea, address.c_str(), kMakerHomeAddress, "");
    linkControl = unattachedLink.get();
    // Hidden until the box is painted open, since an attached link lies above the box.
    linkControl->SetHidden(true);

    ownedLabels[0] = std::make_unique<ITextControl>(plug, nameArea, style, effectName.c_str());
    ownedLabels[1] = std::make_unique<ITextControl>(plug, versionArea, style, versionText.c_str());
    ownedLabels[2] = std::make_unique<ITextControl>(plug, hostArea, style, "");
    ownedLabels[3] = std::make_unique<ITextControl>(plug, apiArea, style, apiText.c_str());
    ownedLabels[4] =
        std::make_unique<ITextControl>(plug, architectureArea, style, architectureText.c_str());
    nameLabel = ownedLabels[0].get();
    versionLabel = ownedLabels[1].get();
    hostLabel = ownedLabels[2].get();
    apiLabel = ownedLabels[3].get();
    architectureLabel = ownedLabels[4].get();
    linkIndex = -1;
}

zyrAboutBox::~zyrAboutBox() = default;

bool zyrAboutBox::Paint(IGraphics* graphics)
{
    if (linkIndex < 0 && unattachedLink)
    {
        // release() empties unattachedLink whatever the outcome, so a refused link is neither
        // deleted twice nor offered again by a later paint.
        linkIndex = graphics->AddControl(unattachedLink.release());
        if (linkIndex < 0)
            linkControl = nullptr; // refused, and deleted, by a full editor: the box has no link
    }

    if (value < 0.5)
    {
        targetRect = closedTargetArea;
        if (linkControl && !linkControl->IsHidden())
            linkControl->SetHidden(true);
        return true;
    }

    const bool painted = IBitmapControl::Paint(graphics);
    openArea = IRECT(0, 0, graphics->Width(), graphics->Height());
    // The labels are not attached to the editor; they are painted by hand, after the image that
    // would otherwise cover them.
    nameLabel->Paint(graphics);
    versionLabel->Paint(graphics);
    // Looked up at each open paint, while the other texts stay as the constructor set them.
    hostLabel->ChangeText(IPlugRTAS::HostCodeToName(plug ? plug->IdentifyHost() : kHostUnknown));
    hostLabel->Paint(graphics);
    apiLabel->Paint(graphics);
    architectureLabel->Paint(graphics);
    targetRect = openArea;
    if (linkControl && linkControl->IsHidden())
        linkControl->SetHidden(false);
    return painted;
}
