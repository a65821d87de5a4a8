#pragma once
// The framework's editor controls. Controls keep normalised values (0 to 1); plain values live
// only in IParam.

#include "platform/IPlugStructs.h"

#include <string>

class IPlugBase;
class IGraphics;

class IControl
{
public:
    IControl(IPlugBase* plug, const IRECT& rect, int paramIdx = -1,
             IChannelBlend::EBlendMethod blendMethod = IChannelBlend::kBlendNone);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // Virtual operations in the framework's slot order.
    virtual void PressAt(int x, int y, MouseModifiers* mods);
    virtual void ReleaseAt(int x, int y, MouseModifiers* mods);
    virtual void DragTo(int x, int y, int dX, int dY, MouseModifiers* mods);
    virtual void DoubleClickAt(int x, int y, MouseModifiers* mods);
    virtual void WheelAt(int x, int y, MouseModifiers* mods, int d);
    virtual bool KeyAt(int x, int y, int key);
    virtual void HoverAt(int x, int y, MouseModifiers* mods);
    virtual void LeaveHover();
    virtual bool Paint(IGraphics* graphics) = 0;
    // A value from the plug-in side. The first one also sets the reset value; a change marks the
    // control dirty without pushing back.
    virtual void ApplyPlugValue(double value);
    // A normalised value from value entry: clamped and pushed to the parameter.
    virtual void ApplyUserValue(double normalised);
    virtual const char* TextPointer();
    virtual bool HasValueRanges();
    virtual bool SelectRangeForValue(double plainValue);
    virtual void AcceptEnteredText(const char* text);
    virtual void SetHidden(bool hide);
    virtual void SetGreyed(bool grey);
    virtual bool ContainsPoint(int x, int y);
    // Clamps the value to 0 to 1 and marks the control dirty; with push and a bound parameter the
    // value also goes to IPlugBase::SetParameterFromGUI.
    virtual void MarkDirty(bool push = true);
    // Called after each paint: the redraw-pending flag becomes the dirty flag.
    virtual void ClearDirty();
    virtual bool NeedsRepaint();
    virtual void OnEditorIdle();
    virtual void ApplyAuxValue(int auxIdx, double value);
    // Added after the framework's slots. Every pixel the control's paint can change: the editor
    // repaints this area when the control is dirty, and repaints the control whenever something
    // repaints part of it. The rectangle, unless the control draws texts that run past it.
    virtual IRECT RepaintArea();

    // Opens value entry for the bound parameter over the rectangle.
    void AskForValueIn(IRECT* area);
    void SetGraphics(IGraphics* graphics) { editor = graphics; }
    IGraphics* Graphics() const { return editor; }
    IPlugBase* Plug() const { return plug; }

    int ParamIdx() const { return paramIdx; }
    const IRECT& Rect() const { return rect; }
    const IRECT& TargetRect() const { return targetRect; }
    bool IsHidden() const { return hidden; }
    bool IsGreyed() const { return greyed; }
    bool IsDirty() const { return dirty; }
    double Value() const { return value; }
    double ResetValue() const { return resetValue; }
    const IChannelBlend& Blend() const { return blend; }
    const IText& Style() const { return text; }

protected:
    IPlugBase* plug;             // not owned
    IGraphics* editor = nullptr; // not owned: set when the control is attached
    IRECT rect;                  // drawing rectangle
    IRECT targetRect;            // where presses hit
    int paramIdx;
    double value = 0.0;
    double resetValue = -1.0; // -1 until the first value from the plug-in side
    bool dirty = true;
    bool redrawPending = false;
    bool hidden = false;
    bool greyed = false;
    IChannelBlend blend;
    IText text;
    int textEntryLength = 7;
    bool valueEntryDisabled = false;
};

// Fills its rectangle with a colour.
class IPanelControl : public IControl
{
public:
    IPanelControl(IPlugBase* plug, const IRECT& rect, const IColor& colour);
    bool Paint(IGraphics* graphics) override;

protected:
    IColor panelColor;
};

// Draws the frame of a bitmap strip chosen by the value.
class IBitmapControl : public IControl
{
public:
    IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const BitmapStrip* strip,
                   IChannelBlend::EBlendMethod blendMethod = IChannelBlend::kBlendNone);
    IBitmapControl(IPlugBase* plug, int x, int y, const BitmapStrip* strip,
                   IChannelBlend::EBlendMethod blendMethod = IChannelBlend::kBlendNone)
        : IBitmapControl(plug, x, y, -1, strip, blendMethod)
    {
    }
    bool Paint(IGraphics* graphics) override;

protected:
    BitmapStrip bitmap;
};

// Each press steps the value by one frame and wraps to 0 past the last.
class ISwitchControl : public IBitmapControl
{
public:
    using IBitmapControl::IBitmapControl;
    void PressAt(int x, int y, MouseModifiers* mods) override;
    void DoubleClickAt(int x, int y, MouseModifiers* mods) override;
};

// A switch that returns to 0 when the mouse is released.
class IContactControl : public ISwitchControl
{
public:
    using ISwitchControl::ISwitchControl;
    void ReleaseAt(int x, int y, MouseModifiers* mods) override;
};

// A drag knob: vertical or horizontal travel with a gearing.
class IKnobControl : public IControl
{
public:
    enum EDirection
    {
        kVertical = 0,
        kHorizontal = 1
    };
    IKnobControl(IPlugBase* plug, const IRECT& rect, int paramIdx, EDirection dir = kVertical,
                 double gear = 4.0);
    void DragTo(int x, int y, int dX, int dY, MouseModifiers* mods) override;

protected:
    EDirection direction;
    double gearing;
};

// A switch whose closed target area differs from its drawing rectangle.
class IBitmapOverlayControl : public ISwitchControl
{
public:
    IBitmapOverlayControl(IPlugBase* plug, int x, int y, const BitmapStrip* strip,
                          const IRECT& closedTarget);
    bool Paint(IGraphics* graphics) override;

protected:
    IRECT closedTargetArea;
};

// Draws a text with a style.
class ITextControl : public IControl
{
public:
    ITextControl(IPlugBase* plug, const IRECT& rect, const IText* style, const char* initial = "");
    bool Paint(IGraphics* graphics) override;
    const char* TextPointer() override { return shownText.c_str(); }
    // The rectangle, where the shown text reaches and where the text painted last reached: a
    // text longer than the rectangle is drawn whole and later erased whole.
    IRECT RepaintArea() override;
    void ChangeText(const char* newText);
    const std::string& ShownText() const { return shownText; }

protected:
    void SetShownText(const std::string& newText);
    // Where the shown text reaches when drawn in the rectangle; measured once per text.
    IRECT ShownTextReach(IGraphics* graphics);
    // Paints the shown text in a style (the control's own, or a faded copy of it).
    bool PaintShownText(IGraphics* graphics, IText* style);

    std::string shownText;

private:
    IRECT shownReach; // valid while shownReachKnown
    bool shownReachKnown = false;
    IRECT paintedReach; // where the text painted last reached; empty when none was
};

// An invisible area that opens a web address, or its backup when that fails.
class IURLControl : public IControl
{
public:
    IURLControl(IPlugBase* plug, const IRECT& rect, const char* address,
                const char* backupAddress = "", const char* failureMessage = "");
    void PressAt(int x, int y, MouseModifiers* mods) override;
    bool Paint(IGraphics*) override { return true; }
    const std::string& Address() const { return address; }
    const std::string& BackupAddress() const { return backupAddress; }

private:
    std::string address, backupAddress, failureMessage;
};
