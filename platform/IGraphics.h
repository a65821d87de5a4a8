#pragma once
// The framework editor: the controls in drawing order, the canvas they paint on, the timer that
// repaints what is dirty, mouse dispatch and the platform's modal services.

#include "platform/IControl.h"
#include "platform/IPlugStructs.h"
#include "platform/PlatformServices.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class IPlugBase;
class IPopupMenu;
class LICE_Bitmap;
class Undo;

class IGraphics
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int frameRate);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return width; }
    int Height() const { return height; }
    int FPS() const { return frameRate; }
    IPlugBase* GetPlug() const { return plug; }

    // Room for controls is reserved up front, so the audio thread's pushes never meet a
    // reallocation; a control beyond it is refused (deleted, index -1).
    static constexpr int kMaxControls = 256;

    // Layout. The editor owns every control it is given.
    int AddControl(IControl* control);
    IControl* GetControl(int idx) const;
    int NControls() const { return static_cast<int>(controls.size()); }
    void PlaceBackground(int bitmapId, const char* resourceName);
    // Loads an image once per process by identifier, from the bundle's Resources folder. Its
    // pixels are decoded when the window opens (or, fetched later, when first drawn).
    BitmapStrip FetchBitmap(int bitmapId, const char* resourceName, int nFrames);
    void SetRedrawOverlapping(bool overlapping);
    // Creates the drawing surface.
    void PrepDraw();

    // Values from the plug-in side.
    // [audio thread] too: reaches only controls published before the call; an index out of range
    // is ignored.
    void PushValueToControl(int controlIdx, double value);
    void PushParamToControls(int paramIdx, double value, bool normalised);
    void MarkAllControlsDirty();
    void GreyParamControls(int paramIdx, bool grey);
    void HideParamControls(int paramIdx, bool hide);

    // Drawing onto the canvas, clipped to the area being repainted and to nothing else: a text is
    // placed in its rectangle by its style and drawn whole, even where it runs past the rectangle
    // (a control whose text can do so says how far in IControl::RepaintArea).
    bool PaintRect(const IColor* colour, const IRECT* rect, const IChannelBlend* blend = nullptr);
    bool PaintHorizontalRule(const IColor* colour, int y, int x1, int x2);
    bool PaintText(IText* style, const char* text, const IRECT* rect, bool measureOnly = false);
    // As PaintText, and cut to the rectangle as well: nothing of the text lands outside it.
    bool PaintTextClipped(IText* style, const char* text, const IRECT* rect);
    // Where PaintText would change pixels: the text's box (advance width by the font's height)
    // together with its glyphs' images. An empty text gives an empty rectangle. False (reach
    // untouched) when no font can be loaded. Allocates nothing once the style's font is loaded.
    bool MeasureText(const IText* style, const char* text, const IRECT* rect, IRECT* reach);
    bool PaintBitmapFrame(const BitmapStrip* strip, const IRECT* rect, int frame,
                          const IChannelBlend* blend);

    // The window. The timer runs only while it is open. Opening decodes every image fetched so
    // far, before the first paint, so controls shown later paint without decoding.
    void OpenWindow();
    void CloseWindow();
    bool IsWindowOpen() const { return windowOpen; }
    // One timer tick: repaints the union of the dirty controls' repaint areas; true when painted.
    bool OnTimerTick();
    // Repaints everything.
    void PaintAll();
    LICE_Bitmap* Canvas() const { return canvas.get(); }

    // Mouse, from the window. Presses with Command and Control go to the host.
    void HandleMousePress(int x, int y, MouseModifiers* mods);
    void HandleMouseDrag(int x, int y, MouseModifiers* mods);
    void HandleMouseRelease(int x, int y, MouseModifiers* mods);
    void HandleMouseDoubleClick(int x, int y, MouseModifiers* mods);
    void HandleMouseWheel(int x, int y, MouseModifiers* mods, int d);
    // The control a press at (x, y) reaches: topmost, visible, not greyed, target holds the point.
    int ControlIndexAt(int x, int y) const;
    int CapturedControl() const { return capturedControl; }

    // Modal services.
    virtual IPopupMenu* RunPopupMenu(IPopupMenu* menu, const IRECT* anchor);
    void PromptForValue(IControl* control, const IRECT* area, int maxLength);
    // An empty folder starts at "~/Desktop" and is stored back; on success the name is the
    // chosen path and the folder that file's folder followed by "/". Cancelled: empty name.
    virtual void AskForFile(std::string& fileName, bool save, std::string& folder,
                            const char* extension);
    virtual bool OpenURL(const char* address, const char* backupAddress = nullptr);
    // Not owned; null restores the scripted services.
    void SetPlatformServices(PlatformServices* services);
    PlatformServices* Services() const { return services; }
    ScriptedPlatformServices* ScriptedServices() { return &scripted; }

    // Status texts posted on the message line, kept for the host to read: only the newest
    // kMaxStatusTexts, so an editor that nobody reads stays small; the oldest go first.
    static constexpr int kMaxStatusTexts = 256;
    void NoteStatusText(const std::string& text);
    // The kept texts, oldest first; the record is emptied.
    std::vector<std::string> TakeStatusTexts();

    // Folder of the bundle's images and fonts.
    static std::string ResourcesFolder();

    std::string bundleIdentifier;
    // Undo recording on mouse release.
    bool undoEnabled = false;
    Undo* undoHistory = nullptr; // not owned
    // The history's hooks, set together with undoHistory by the program's layout. Reached through
    // pointers, so this library refers to no symbol of the program's (static libraries link
    // without a cycle).
    void (*beginGestureHook)(Undo* history, int paramIdx) = nullptr;
    void (*recordGestureHook)(Undo* history, int paramIdx) = nullptr;

    // Calls from other threads (host automation, a reset elsewhere) only leave a note that the
    // next timer tick applies on the editor's thread, so controls are touched on one thread only.
    bool OnEditorThread() const { return std::this_thread::get_id() == editorThread; }
    // [editor thread] Applies the notes left by other threads, under the plug-in's mutex.
    void ApplyPendingUpdates();

private:
    static constexpr int kMaxDeferredParams = 64;

    void PaintArea(const IRECT& area);
    void DecodeFetchedImages();

    IPlugBase* plug; // not owned
    int width, height, frameRate;
    std::vector<std::unique_ptr<IControl>> controls; // capacity kMaxControls, never reallocated
    std::atomic<int> publishedControls{0}; // [main -> audio] controls the audio side may reach
    std::vector<int> paintedScratch;       // indices painted by the current PaintArea
    std::vector<int> fetchedImageIds;      // the images this editor fetched, decoded at opening
    std::unique_ptr<LICE_Bitmap> canvas;
    IRECT clip;
    bool redrawOverlapping = false;
    bool windowOpen = false;
    int capturedControl = -1;
    int lastMouseX = 0, lastMouseY = 0;
    ScriptedPlatformServices scripted;
    PlatformServices* services = &scripted;
    // A ring of the newest status texts; its strings keep their storage between uses.
    std::array<std::string, kMaxStatusTexts> statusTexts;
    int statusTextsFirst = 0; // index of the oldest kept text
    int statusTextsKept = 0;
    std::thread::id editorThread;           // the thread that built the editor or opened its window
    std::atomic<uint64_t> pendingParams{0}; // [any -> editor] parameters to push again
    std::atomic<bool> pendingAllDirty{false};
    std::atomic<int8_t> pendingGrey[kMaxDeferredParams]; // -1 none, else the greyed state
};

// The program's history records a finished gesture on a parameter (defined with the history).
void RecordGestureInHistory(Undo* history, int paramIdx);
// A gesture on a parameter begins: the history notes the value it starts from.
void BeginGestureInHistory(Undo* history, int paramIdx);

// The editor class the layout builds. There is one platform editor, IGraphics itself; its
// modal services come from PlatformServices.
class IGraphicsMac : public IGraphics
{
public:
    using IGraphics::IGraphics;
};
