#pragma once
// The about box: closed, only a small target area in the top-left corner reacts; open, the about
// image with the plug-in's name, version, host, interface and architecture, and a link to the
// maker's page. A press anywhere else closes it.

#include "platform/IControl.h"

#include <memory>
#include <string>

// "VST", "VST3", "Audio Units", "RTAS", "AAX" for interface codes 0 to 4, else "Unknown".
const char* InterfaceNameForCode(int interfaceCode);

// The maker's pages under a domain reserved for examples.
inline constexpr const char* kMakerHomeAddress = "https://orvantica.example/";
inline constexpr const char* kMakerPluginsAddress = "https://orvantica.example/plugins/";

class zyrAboutBox : public IBitmapOverlayControl
{
public:
    // [main thread] No parameter; the image is drawn at (x, y). The style is used unchanged by
    // the five labels.
    zyrAboutBox(IPlugBase* plug, int x, int y, const BitmapStrip* image, IRECT closedTarget,
                const IText* style);
    ~zyrAboutBox() override;

    // The first paint attaches the link control, which then lies above the box.
    bool Paint(IGraphics* graphics) override;

    IRECT openArea;
    IRECT linkArea;
    IRECT nameArea;
    IRECT versionArea;
    IRECT architectureArea;
    IRECT hostArea;
    IRECT apiArea;
    // Owned by the box until attached, then by the editor; null once an editor refused it.
    IURLControl* linkControl = nullptr;
    ITextControl* nameLabel = nullptr; // the labels are owned by the box
    ITextControl* versionLabel = nullptr;
    ITextControl* architectureLabel = nullptr;
    ITextControl* hostLabel = nullptr;
    ITextControl* apiLabel = nullptr;
    std::string versionText;
    std::string effectName;
    std::string architectureText;
    std::string apiText;
    int linkIndex = -1;

private:
    std::unique_ptr<IURLControl> unattachedLink;
    std::unique_ptr<ITextControl> ownedLabels[5];
};
