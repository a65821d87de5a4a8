#pragma once
// The status message line: the newest posted text at full strength for 5 seconds, fading out
// over 1 second, counted in painted editor frames.

#include "platform/IControl.h"

#include <string>

class Kestrovane;

// How a text looks after frameCount painted frames.
struct StatusLineAge
{
    bool expired = false; // past hold + fade: the text is cleared
    int alpha = 255;      // text colour alpha for this frame
};
// Full alpha up to hold x rate frames, then trunc((t - E) x alpha / (S - E)) down to 0 at
// E = (hold + fade) x rate; expired after E. A rate of 0 expires at once.
StatusLineAge StatusLineAgeAt(int frameCount, int frameRate, double holdSeconds, double fadeSeconds,
                              int alpha);

class ITextZoltMSGControl : public ITextControl
{
public:
    static constexpr double kHoldSeconds = 5.0;
    static constexpr double kFadeSeconds = 1.0;

    // [main thread] No parameter. The editor passes an empty initial text.
    ITextZoltMSGControl(IPlugBase* plug, IRECT rect, const IText* style, const char* initialText);
    ~ITextZoltMSGControl() override;

    // Draws the text cut to the line's rectangle, so a long one never covers another control.
    bool Paint(IGraphics* graphics) override;
    const char* TextPointer() override { return shownText.c_str(); }
    // The rectangle alone: nothing is drawn past it, and its repaint clears all of it.
    IRECT RepaintArea() override { return rect; }
    // [main thread] Shows text from frame 0; the same text again only restarts its time.
    virtual void SetMessage(const std::string& newText);
    // What PostStatusText reaches; the same as SetMessage.
    void ShowPostedMessage(const std::string& newText);

    int frameRate = 0;
    int frameCount = 0;
    double holdSeconds = 0.0;
    double fadeSeconds = 0.0;
};

// [main thread] Shows text on the plug-in's message line (replacing what it shows) and hands it
// to the editor's record of status texts for the host. A null plug-in or line is ignored.
void PostStatusText(Kestrovane* plugin, const std::string& text);
