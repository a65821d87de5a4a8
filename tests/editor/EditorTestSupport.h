#pragma once
// Shared helpers of the editor tests: an instance with its editor, mouse modifiers, images.

#include "core/Kestrovane.h"
#include "platform/IGraphics.h"
#include "platform/LICE.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Mouse modifier sets, in the order left, Command, Shift, Control, Option.
inline MouseModifiers Mods(bool left, bool command = false, bool shift = false,
                           bool control = false, bool option = false)
{
    return MouseModifiers(left, command, shift, control, option);
}
inline MouseModifiers LeftButton()
{
    return Mods(true);
}

// An instance built by the factory; its editor is reached through attachedEditor. The window
// opens first, as a host opens it before any mouse event can arrive (the about box covers the
// editor until its first paint).
struct EditorInstance
{
    std::unique_ptr<Kestrovane> plugin{CreateKestrovane()};

    explicit EditorInstance(bool open = true)
    {
        if (open)
            Open();
    }

    IGraphics* Editor() const { return plugin->attachedEditor; }
    template <typename T> T* Control(int idx) const
    {
        return dynamic_cast<T*>(Editor()->GetControl(idx));
    }

    // The window opens as the host opens it: every control painted once.
    void Open() const { Editor()->OpenWindow(); }
    void Tick(int n = 1) const
    {
        for (int i = 0; i < n; ++i)
            Editor()->OnTimerTick();
    }
    void Click(int x, int y, MouseModifiers mods = LeftButton()) const
    {
        Editor()->HandleMousePress(x, y, &mods);
        Editor()->HandleMouseRelease(x, y, &mods);
    }
    ScriptedPlatformServices* Services() const { return Editor()->ScriptedServices(); }
};

// An image from the bundle's Resources, decoded independently of the editor's cache.
inline std::unique_ptr<LICE_Bitmap> LoadResourceImage(const char* fileName)
{
    return LICE_LoadPNG((IGraphics::ResourcesFolder() + "/" + fileName).c_str());
}

// The canvas as it was before anything but the background painted: opaque black, then the
// background image.
inline std::unique_ptr<LICE_Bitmap> BackgroundCanvas()
{
    auto canvas = std::make_unique<LICE_Bitmap>(460, 204, IColor(255, 0, 0, 0));
    auto background = LoadResourceImage("background.png");
    if (background)
    {
        const BitmapStrip strip(background.get(), background->Width(), background->Height(), 1);
        LICE_BlitFrame(*canvas, strip, IRECT(0, 0, 460, 204), 1, nullptr);
    }
    return canvas;
}

// Counts pixels of rect where two bitmaps differ.
inline int DifferingPixels(const LICE_Bitmap& a, const LICE_Bitmap& b, const IRECT& rect)
{
    int n = 0;
    for (int y = rect.T; y < rect.B; ++y)
        for (int x = rect.L; x < rect.R; ++x)
            n += a.Pixel(x, y) != b.Pixel(x, y);
    return n;
}
