/*
 * Posting a text stores it and restarts its age, and each paint then advances that age by one
 * frame and derives the alpha from it. Painting requests the next paint while a text is stored, so
 * the fade runs without a timer until expiry empties the text.
 */
#include "editor/StatusLine.h"

#include "core/Kestrovane.h"
#include "platform/IGraphics.h"

#include <cmath>

StatusLineAge StatusLineAgeAt(int frameCount, int frameRate, double holdSeconds, double fadeSeconds,
                              int alpha)
{
    StatusLineAge age;
    age.alpha = alpha;
    const double t = frameCount;
    const double s = holdSeconds * frameRate;
    const double e = (holdSeconds + fadeSeconds) * frameRate;
    if (t > e)
    {
        age.expired = true;
        age.alpha = 0;
    }
    else if (t > s)
    {
        // At 60 frames per second with 5 s hold and 1 s fade, s is 300 and e is 360; frame 330
        // turns alpha 255 into trunc(127.5) = 127.
        age.alpha = s == e ? 0 : static_cast<int>(std::trunc((t - e) * alpha / (s - e)));
    }
    return age;
}

ITextZoltMSGControl::ITextZoltMSGControl(IPlugBase* plugin, IRECT area, const IText* style,
                                         const char* initialText)
    : ITextControl(plugin, area, style, initialText ? initialText : "")
{
    // With both times 0, a non-empty initial text would expire at its first paint.
    frameCount = 0;
    frameRate = 0;
    holdSeconds = 0.0;
    fadeSeconds = 0.0;
}

ITextZoltMSGControl::~ITextZoltMSGControl() = default;

void ITextZoltMSGControl::SetMessage(const std::string& newText)
{
    if (newText != shownText)
    {
        MarkDirty(false);
        SetShownText(newText);
    }
    frameCount = 0;
    holdSeconds = kHoldSeconds;
    fadeSeconds = kFadeSeconds;
}

void ITextZoltMSGControl::ShowPostedMessage(const std::string& newText)
{
    // The qualified call bypasses virtual dispatch, so an override of SetMessage is not reached
    // from here.
    ITextZoltMSGControl::SetMessage(newText);
}

bool ITextZoltMSGControl::Paint(IGraphics* graphics)
{
    if (shownText.empty())
        return true;
    redrawPending = true; // painted again next frame for as long as a text shows
    // Fading changes this copy, so the next text starts from the full alpha.
    IText style = text;
    ++frameCount;
    frameRate = graphics->FPS();
    const StatusLineAge age =
        StatusLineAgeAt(frameCount, frameRate, holdSeconds, fadeSeconds, style.color.A);
    if (age.expired)
    {
        SetShownText(std::string());
        return true;
    }
    style.color.A = age.alpha;
    return graphics->PaintTextClipped(&style, shownText.c_str(), &rect);
}

void PostStatusText(Kestrovane* plugin, const std::string& text)
{
    if (!plugin || !plugin->messageLine)
        return;
    plugin->messageLine->ShowPostedMessage(text);
    IGraphics* editor = plugin->messageLine->Graphics();
    if (!editor)
        editor = plugin->attachedEditor;
    if (editor)
        editor->NoteStatusText(text);
}
