/*
 * Keeps the editor's controls in paint order, draws them on one canvas and carries values and
 * mouse gestures between them and the plug-in. Off the editor thread, requests that can be
 * deferred only set atomics; ApplyPendingUpdates turns them into control changes when the window
 * opens and at each tick. OpenWindow makes the canvas and decodes the images, and until then ticks
 * paint nothing. A tick joins the areas of the dirty controls into one rectangle and repaints
 * that. Image files are cached for the whole process behind a mutex, while menus, file panels,
 * value entry and web addresses go through a replaceable services object.
 */
#include "platform/IGraphics.h"

#include "platform/IParam.h"
#include "platform/IPlugBase.h"
#include "platform/IPopupMenu.h"
#include "platform/LICE.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

#ifndef KESTROVANE_DEFAULT_RESOURCES
#define KESTROVANE_DEFAULT_RESOURCES ""
#endif

namespace
{
// Images are loaded once per process and live until it ends. Fetching reads only a file's header
// (the layout needs the sizes); the pixels are decoded when an editor's window opens, so an
// instance that never opens one, a render from the command line, decodes nothing, and a control
// first shown later (the about box) paints without decoding. An image fetched after that is
// decoded when first drawn.
struct CachedImage
{
    std::string path;
    int width = 0, height = 0;
    std::unique_ptr<LICE_Bitmap> image; // empty until decoded; its address never changes
    bool decoded = false;
};

struct BitmapCache
{
    std::mutex mutex;
    std::map<int, CachedImage> images;
};

BitmapCache& Cache()
{
    // Built on the first call; the language makes a second thread arriving meanwhile wait until it
    // is complete.
    static BitmapCache cache;
    return cache;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RegisterBundleFontOnce()
{
    static std::once_flag once;
    // The flag is shared by all editors. A font file missing on the first run is not looked for
    // again.
    std::call_once(once,
                   []
                   {
                       const std::string font = IGraphics::ResourcesFolder() + "/Ubuntu-R.ttf";
                       struct stat info;
                       if (stat(font.c_str(), &info) == 0)
                           LICE_RegisterFontFile(font.c_str());
                   });
}
} // namespace

IGraphics::IGraphics(IPlugBase* plugin, int w, int h, int fps)
    : plug(plugin), width(w), height(h), frameRate(fps), clip(0, 0, w, h),
      editorThread(std::this_thread::get_id())
{
    // -1 means no request is waiting; 0 asks to ungrey and 1 to grey.
    for (auto& g : pendingGrey)
        g.store(-1, std::memory_order_relaxed);
    // PushValueToControl reads this storage without a lock, so it must never be reallocated. That
    // is why AddControl and PlaceBackground refuse to go past kMaxControls.
    controls.reserve(kMaxControls);
    paintedScratch.reserve(kMaxControls);
}

IGraphics::~IGraphics() = default;

std::string IGraphics::ResourcesFolder()
{
    // Resources sits beside the loaded bundle library; statically linked programs use the build's.
    Dl_info info;
    // Looking up the address of a function in this code finds the library that holds it, not the
    // host's executable.
    if (dladdr(reinterpret_cast<void*>(&IGraphics::ResourcesFolder), &info) && info.dli_fname)
    {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos)
        {
            // A library at /a/b/plug gives /a/b/Resources, which is used only if it exists as a
            // folder.
            const std::string folder = path.substr(0, slash) + "/Resources";
            if (IsFolder(folder))
                return folder;
        }
    }
    return KESTROVANE_DEFAULT_RESOURCES;
}

int IGraphics::AddControl(IControl* control)
{
    if (!control)
        return -1;
    if (NControls() >= kMaxControls)
    {
        assert(false && "more controls than the editor reserves room for");
        // The editor owns a control from the moment it is passed in, even when there is no room,
        // so the caller must not use the pointer after -1.
        delete control;
        return -1;
    }
    control->SetGraphics(this);
    controls.emplace_back(control);
    publishedControls.store(NControls(), std::memory_order_release);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx) const
{
    if (idx < 0 || idx >= NControls())
        return nullptr;
    return controls[static_cast<size_t>(idx)].get();
}

// The background goes in front of the list: it is painted first, under the others, and is the last
// candidate for a mouse hit. Controls already added move up one place, so what was index 3 becomes
// index 4 and indices taken earlier no longer fit.
void IGraphics::PlaceBackground(int bitmapId, const char* resourceName)
{
    if (NControls() >= kMaxControls)
        return;
    BitmapStrip strip = FetchBitmap(bitmapId, resourceName, 1);
    auto* background = new IBitmapControl(plug, 0, 0, -1, &strip);
    // Only while the layout is built: nothing reaches the controls from the audio side yet.
    controls.insert(controls.begin(), std::unique_ptr<IControl>(background));
    background->SetGraphics(this);
    publishedControls.store(NControls(), std::memory_order_release);
}

// The first fetch of an id settles its file; later fetches of that id ignore resourceName and
// share the image. The frame count belongs to the returned strip, so it may differ from call to
// call.
BitmapStrip IGraphics::FetchBitmap(int bitmapId, const char* resourceName, int nFrames)
{
    BitmapCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.images.find(bitmapId);
    if (found == cache.images.end())
    {
        CachedImage entry;
        const std::string name = resourceName ? resourceName : "";
        // Only the last path part is kept: img/knob.png is looked up as knob.png in the resources
        // folder. The ending must be png in lower case.
        const std::string file =
            name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos && file.substr(dot + 1) == "png")
        {
            entry.path = ResourcesFolder() + "/" + file;
            // An empty bitmap stands in until decoding, so strips can hold its address at once. If
            // the header cannot be read the entry stays without a bitmap, and it is cached all the
            // same, so the file is not tried again.
            if (LICE_ReadPNGSize(entry.path.c_str(), entry.width, entry.height))
                entry.image = std::make_unique<LICE_Bitmap>(0, 0);
        }
        found = cache.images.emplace(bitmapId, std::move(entry)).first;
    }
    // Each editor lists the ids it fetched, once each, so that opening its window decodes its own
    // images and not the whole cache.
    if (std::find(fetchedImageIds.begin(), fetchedImageIds.end(), bitmapId) ==
        fetchedImageIds.end())
        fetchedImageIds.push_back(bitmapId);
    const CachedImage& entry = found->second;
    // A strip without a bitmap is accepted everywhere here: PaintBitmapFrame just returns false
    // for it.
    if (!entry.image)
        return BitmapStrip(nullptr, 0, 0, std::max(nFrames, 1));
    return BitmapStrip(entry.image.get(), entry.width, entry.height, std::max(nFrames, 1));
}

namespace
{
// Decodes a fetched image once; a broken file leaves it 0 x 0. Cache().mutex held.
void Decode(CachedImage& entry)
{
    if (entry.decoded || !entry.image)
        return;
    // Set before loading, so a broken file is not read again at every paint.
    entry.decoded = true;
    // The pixels move into the existing bitmap object; replacing the object would leave the strips
    // already handed out pointing at freed memory.
    if (auto image = LICE_LoadPNG(entry.path.c_str()))
        *entry.image = std::move(*image);
}

// Decodes a fetched image on its first use; false when it cannot be drawn (a file that turned
// out broken, or changed size since its header was read).
bool EnsureDecoded(const BitmapStrip& strip)
{
    BitmapCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // The entry is found by its bitmap's address, which is unique and stays fixed while the cache
    // lives.
    for (auto& [id, entry] : cache.images)
    {
        if (entry.image.get() != strip.bitmap)
            continue;
        Decode(entry);
        // The strip carries the size from the header. If that was 64 x 640 and decoding failed,
        // the bitmap is still 0 x 0 and the answer is false.
        return entry.image->Width() == strip.W && entry.image->Height() == strip.H && strip.W > 0;
    }
    return false;
}
} // namespace

void IGraphics::DecodeFetchedImages()
{
    BitmapCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const int id : fetchedImageIds)
        if (auto found = cache.images.find(id); found != cache.images.end())
            Decode(found->second);
}

void IGraphics::SetRedrawOverlapping(bool overlapping)
{
    redrawOverlapping = overlapping;
    // MarkDirty(false) asks for a repaint without sending the controls' values back to the
    // plug-in.
    for (auto& c : controls)
        c->MarkDirty(false);
}

void IGraphics::PrepDraw()
{
    // CloseWindow keeps the canvas, so a window opened again reuses it.
    if (!canvas)
        canvas = std::make_unique<LICE_Bitmap>(width, height, IColor(255, 0, 0, 0));
}

void IGraphics::PushValueToControl(int controlIdx, double v)
{
    // The element's pointer is written before the count that publishes it, and the storage never
    // moves, so this read does not race the main thread attaching a later control.
    if (controlIdx < 0 || controlIdx >= publishedControls.load(std::memory_order_acquire))
        return;
    // data() reads only the start of the storage, which stays fixed. The vector's size may be
    // changing in AddControl on another thread, so it is not consulted.
    controls.data()[controlIdx]->ApplyPlugValue(v);
}

void IGraphics::PushParamToControls(int paramIdx, double v, bool normalised)
{
    const IParam* param = plug ? plug->GetParam(paramIdx) : nullptr;
    if (!param)
        return;
    // Each parameter has one bit: parameter 5 sets bit value 32. Several pushes before a tick
    // merge into one, and the controls then see only the latest value.
    if (!OnEditorThread() && paramIdx < kMaxDeferredParams)
    {
        // The parameter already holds the value; the tick pushes it from there.
        pendingParams.fetch_or(uint64_t(1) << paramIdx, std::memory_order_relaxed);
        return;
    }
    // Controls hold 0 to 1. A normalised 1.2 is cut to 1.0, while a plain value goes through the
    // parameter's own scale.
    const double n = normalised ? std::clamp(v, 0.0, 1.0) : param->NormaliseValue(v);
    for (auto& c : controls)
        if (c->ParamIdx() == paramIdx)
            c->ApplyPlugValue(n);
}

void IGraphics::MarkAllControlsDirty()
{
    // The controls' dirty flags are plain bools, so another thread leaves a request instead of
    // writing them.
    if (!OnEditorThread())
    {
        pendingAllDirty.store(true, std::memory_order_relaxed);
        return;
    }
    for (auto& c : controls)
        c->MarkDirty(false);
}

void IGraphics::GreyParamControls(int paramIdx, bool grey)
{
    if (!OnEditorThread() && paramIdx >= 0 && paramIdx < kMaxDeferredParams)
    {
        // The last request before a tick wins: grey followed by ungrey leaves 0.
        pendingGrey[paramIdx].store(grey ? 1 : 0, std::memory_order_relaxed);
        return;
    }
    for (auto& c : controls)
        if (c->ParamIdx() == paramIdx)
            c->SetGreyed(grey);
}

void IGraphics::HideParamControls(int paramIdx, bool hide)
{
    for (auto& c : controls)
        if (c->ParamIdx() == paramIdx)
            c->SetHidden(hide);
}

bool IGraphics::PaintRect(const IColor* colour, const IRECT* rect, const IChannelBlend* blendWith)
{
    if (!canvas || !colour || !rect)
        return false;
    const float weight = blendWith ? blendWith->weight : 1.0f;
    const int method = blendWith ? blendWith->method : IChannelBlend::kBlendNone;
    LICE_FillRect(*canvas, *rect, *colour, weight, method);
    return true;
}

bool IGraphics::PaintHorizontalRule(const IColor* colour, int y, int x1, int x2)
{
    if (!canvas || !colour)
        return false;
    LICE_HorizontalLine(*canvas, y, x1, x2, *colour);
    return true;
}

bool IGraphics::PaintText(IText* style, const char* str, const IRECT* rect, bool measureOnly)
{
    if (!style || !str || !rect)
        return false;
    // Fonts are set up by the first text drawn, not by instances that never paint.
    RegisterBundleFontOnce();
    // Measuring needs no canvas, so it also works before the window opens. The measured box is
    // dropped here; MeasureText returns it.
    if (measureOnly)
        return LICE_MeasureText(*style, str, *rect, nullptr);
    if (!canvas)
        return false;
    return LICE_DrawText(*canvas, *style, str, *rect);
}

bool IGraphics::PaintTextClipped(IText* style, const char* str, const IRECT* rect)
{
    if (!canvas || !rect)
        return false;
    const IRECT repainted = canvas->Clip();
    // Intersecting keeps the text inside the area being repainted as well as inside rect: an area
    // spanning x 0 to 100 and a rect spanning 50 to 150 leave 50 to 100. The old clip must come
    // back afterwards, because the controls painted next rely on it.
    canvas->SetClip(repainted.Intersect(*rect));
    const bool painted = PaintText(style, str, rect);
    canvas->SetClip(repainted);
    return painted;
}

bool IGraphics::MeasureText(const IText* style, const char* str, const IRECT* rect, IRECT* reach)
{
    if (!style || !str || !rect || !reach)
        return false;
    RegisterBundleFontOnce();
    // Ink can run outside the layout box, so the reach covers both. It is written only on success.
    IRECT box, inked;
    if (!LICE_MeasureText(*style, str, *rect, &box, &inked))
        return false;
    *reach = box.Union(inked);
    return true;
}

bool IGraphics::PaintBitmapFrame(const BitmapStrip* strip, const IRECT* rect, int frame,
                                 const IChannelBlend* blendWith)
{
    // EnsureDecoded comes last because it locks the cache and searches it. It also decodes images
    // fetched after the window opened.
    if (!canvas || !strip || !rect || !strip->bitmap || !EnsureDecoded(*strip))
        return false;
    LICE_BlitFrame(*canvas, *strip, *rect, frame, blendWith);
    return true;
}

void IGraphics::OpenWindow()
{
    // The thread that opens the window becomes the editor thread. This must precede
    // ApplyPendingUpdates, whose pushes would otherwise be deferred again instead of reaching the
    // controls.
    editorThread = std::this_thread::get_id();
    ApplyPendingUpdates();
    PrepDraw();
    DecodeFetchedImages();
    windowOpen = true;
    PaintAll();
}

void IGraphics::CloseWindow()
{
    // Controls and canvas stay. Deferred requests wait in their atomics, since a tick returns
    // before applying them while the window is closed.
    windowOpen = false;
}

void IGraphics::ApplyPendingUpdates()
{
    // exchange reads and clears in one step, so a request that arrives later is kept for the next
    // tick and none is lost in between.
    uint64_t params = pendingParams.exchange(0, std::memory_order_relaxed);
    const bool allDirty = pendingAllDirty.exchange(false, std::memory_order_relaxed);
    int8_t grey[kMaxDeferredParams];
    bool anyGrey = false;
    for (int p = 0; p < kMaxDeferredParams; ++p)
    {
        grey[p] = pendingGrey[p].exchange(-1, std::memory_order_relaxed);
        anyGrey = anyGrey || grey[p] >= 0;
    }
    // An idle tick leaves here without taking the plug-in's mutex.
    if ((!params && !allDirty && !anyGrey) || !plug)
        return;
    // Held so that a parameter's value cannot be changed under this lock by another thread while
    // it is read and pushed.
    std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
    // Bit 0 is parameter 0. With params at binary 101, parameters 0 and 2 are pushed, and the loop
    // ends once no bits remain.
    for (int p = 0; params != 0; ++p, params >>= 1)
        if (params & 1)
            if (const IParam* param = plug->GetParam(p))
                PushParamToControls(p, param->value, false);
    for (int p = 0; p < kMaxDeferredParams; ++p)
        if (grey[p] >= 0)
            GreyParamControls(p, grey[p] != 0);
    if (allDirty)
        MarkAllControlsDirty();
}

bool IGraphics::OnTimerTick()
{
    if (!windowOpen || !canvas)
        return false;
    ApplyPendingUpdates();
    // Starts empty and grows to one enclosing rectangle, so two dirty controls in opposite corners
    // make the tick repaint everything between them.
    IRECT area;
    for (auto& c : controls)
        if (!c->IsHidden() && c->NeedsRepaint())
            area = area.Union(c->RepaintArea());
    // Areas beyond the window are cut off; if nothing is left, the tick reports that it painted
    // nothing.
    area = area.Intersect(IRECT(0, 0, width, height));
    if (area.Empty())
        return false;
    PaintArea(area);
    return true;
}

void IGraphics::PaintAll()
{
    if (!canvas)
        return;
    // Needed when redrawOverlapping is off, because PaintArea then skips controls that are not
    // dirty.
    for (auto& c : controls)
        c->MarkDirty(false);
    PaintArea(IRECT(0, 0, width, height));
}

// Needs a canvas; both callers check for one first. Controls are painted from index 0 up, so later
// ones land on top.
void IGraphics::PaintArea(const IRECT& area)
{
    canvas->SetClip(area);
    paintedScratch.clear();
    // By index: a control may attach another while it paints (the about box's link).
    for (int i = 0; i < NControls(); ++i)
    {
        IControl* c = controls[static_cast<size_t>(i)].get();
        if (c->IsHidden())
            continue;
        // With redrawOverlapping on, a clean control is painted too if it touches the area, since
        // a dirty neighbour may paint over it or under it. With it off, only controls that need it
        // are painted.
        const bool wanted =
            redrawOverlapping ? c->RepaintArea().Intersects(area) : c->NeedsRepaint();
        if (!wanted)
            continue;
        c->Paint(this);
        paintedScratch.push_back(i);
    }
    // Only painted controls are cleared; one that was hidden stays dirty until it is shown and
    // painted.
    for (int i : paintedScratch)
        controls[static_cast<size_t>(i)]->ClearDirty();
    canvas->ResetClip();
}

int IGraphics::ControlIndexAt(int x, int y) const
{
    // Searched from the top down, the reverse of the paint order. Greyed controls are passed over,
    // so a press on one reaches whatever lies beneath it.
    for (int i = NControls() - 1; i >= 0; --i)
    {
        IControl* c = controls[static_cast<size_t>(i)].get();
        if (!c->IsHidden() && !c->IsGreyed() && c->ContainsPoint(x, y))
            return i;
    }
    return -1;
}

void IGraphics::HandleMousePress(int x, int y, MouseModifiers* mods)
{
    lastMouseX = x;
    lastMouseY = y;
    // Reset before the early returns, so that a drag after an ignored press does not move the
    // control captured earlier.
    capturedControl = -1;
    // Command with Control over a control belongs to the host (its automation shortcuts).
    if (mods && mods->left && mods->command && mods->control)
        return;
    const int idx = ControlIndexAt(x, y);
    IControl* c = GetControl(idx);
    if (!c)
        return;
    capturedControl = idx;
    // Tells the plug-in the gesture begins before PressAt can change the value; HandleMouseRelease
    // ends it with ReleaseHostControl.
    if (c->ParamIdx() >= 0 && plug)
        plug->TouchHostControl(c->ParamIdx());
    // Before the control acts: the gesture's undo record starts from the value found now.
    if (c->ParamIdx() >= 0 && undoEnabled && undoHistory && beginGestureHook)
        beginGestureHook(undoHistory, c->ParamIdx());
    c->PressAt(x, y, mods);
}

void IGraphics::HandleMouseDrag(int x, int y, MouseModifiers* mods)
{
    // The captured control keeps receiving drags after the mouse has left its area.
    IControl* c = GetControl(capturedControl);
    // Steps are relative to the last event: from (100, 50) to (103, 48) gives dX 3 and dY -2. A
    // drag event without movement is not passed on.
    const int dX = x - lastMouseX;
    const int dY = y - lastMouseY;
    lastMouseX = x;
    lastMouseY = y;
    if (c && (dX != 0 || dY != 0))
        c->DragTo(x, y, dX, dY, mods);
}

void IGraphics::HandleMouseRelease(int x, int y, MouseModifiers* mods)
{
    IControl* c = GetControl(capturedControl);
    capturedControl = -1;
    if (!c)
        c = GetControl(ControlIndexAt(x, y));
    if (!c)
        return;
    // The control acts first because a release can still change the value, as IContactControl's
    // return to 0 does. The undo record and the host release then follow the final value.
    c->ReleaseAt(x, y, mods);
    const int p = c->ParamIdx();
    if (p >= 0)
    {
        if (undoEnabled && undoHistory && recordGestureHook)
            recordGestureHook(undoHistory, p);
        if (plug)
            plug->ReleaseHostControl(p);
    }
}

void IGraphics::HandleMouseDoubleClick(int x, int y, MouseModifiers* mods)
{
    if (IControl* c = GetControl(ControlIndexAt(x, y)))
        c->DoubleClickAt(x, y, mods);
}

// The wheel goes to the control under the mouse and makes none of the touch, undo and release
// calls that surround a press.
void IGraphics::HandleMouseWheel(int x, int y, MouseModifiers* mods, int d)
{
    if (IControl* c = GetControl(ControlIndexAt(x, y)))
        c->WheelAt(x, y, mods, d);
}

IPopupMenu* IGraphics::RunPopupMenu(IPopupMenu* menu, const IRECT* anchor)
{
    if (!menu)
        return nullptr;
    return services->RunPopupMenu(menu, anchor ? *anchor : IRECT());
}

void IGraphics::PromptForValue(IControl* control, const IRECT* area, int maxLength)
{
    if (!control || !plug)
        return;
    IParam* param = plug->GetParam(control->ParamIdx());
    if (!param)
        return;
    std::string typed;
    std::string current;
    {
        // The lock covers only the reading of the current text. Holding it while the user types
        // would block other threads that need the plug-in.
        std::lock_guard<std::recursive_mutex> lock(plug->pluginMutex);
        current = param->FormatDisplay(param->value, false);
    }
    if (!services->AskForValue(area ? *area : control->Rect(), maxLength, current, typed))
        return;
    // The limit counts bytes: with 7, 123.45678 becomes 123.456. Zero or less means no limit.
    if (maxLength > 0 && static_cast<int>(typed.size()) > maxLength)
        typed.resize(static_cast<size_t>(maxLength));
    double v = 0.0;
    const char* first = typed.data();
    // from_chars accepts neither leading spaces nor a plus sign, so both are stepped over by hand.
    // Reading at the end of the text is allowed, as the string ends in a zero character.
    while (first < typed.data() + typed.size() && *first == ' ')
        ++first;
    if (*first == '+')
        ++first;
    // Parsing stops at the first character that does not fit and ignores the rest: +3.5 dB gives
    // 3.5. The decimal sign is a point whatever the locale.
    const auto result = std::from_chars(first, typed.data() + typed.size(), v);
    // from_chars reads inf and nan as valid numbers, hence the separate finite test. Text without
    // a number leaves the parameter alone.
    if (result.ec != std::errc() || !std::isfinite(v))
        return;
    control->ApplyUserValue(param->NormaliseValue(v));
}

void IGraphics::AskForFile(std::string& fileName, bool save, std::string& folder,
                           const char* extension)
{
    if (folder.empty())
        folder = "~/Desktop";
    std::string chosen = fileName;
    // Cancelling is reported as an empty fileName, and the folder is not moved.
    if (!services->AskForFile(chosen, save, folder, extension) || chosen.empty())
    {
        fileName.clear();
        return;
    }
    fileName = chosen;
    const size_t slash = chosen.rfind('/');
    // The folder keeps its final slash for the next panel: /a/b/c.txt gives /a/b/, and a bare name
    // gives ./ instead.
    folder = slash == std::string::npos ? std::string("./") : chosen.substr(0, slash + 1);
}

bool IGraphics::OpenURL(const char* address, const char* backupAddress)
{
    if (address && *address && services->OpenURL(address))
        return true;
    // Reached when the first address is null, empty or could not be opened.
    return backupAddress && *backupAddress && services->OpenURL(backupAddress);
}

void IGraphics::SetPlatformServices(PlatformServices* s)
{
    // Null goes back to the built-in scripted services, so services stays usable without null
    // checks. The pointer is kept as given, and the object must outlive its use here.
    services = s ? s : &scripted;
}

void IGraphics::NoteStatusText(const std::string& t)
{
    // The texts form a ring. While there is room a new one goes behind the newest: with the first
    // at 0 and 3 kept, it lands in slot 3.
    if (statusTextsKept < kMaxStatusTexts)
    {
        statusTexts[static_cast<size_t>((statusTextsFirst + statusTextsKept) % kMaxStatusTexts)] =
            t;
        ++statusTextsKept;
        return;
    }
    statusTexts[static_cast<size_t>(statusTextsFirst)] = t; // over the oldest
    // After the overwrite the next slot holds the oldest text: filling slot 0 moves the start to
    // 1, and the last slot wraps back to 0.
    statusTextsFirst = (statusTextsFirst + 1) % kMaxStatusTexts;
}

std::vector<std::string> IGraphics::TakeStatusTexts()
{
    std::vector<std::string> taken;
    taken.reserve(static_cast<size_t>(statusTextsKept));
    // Reads from the oldest on, wrapping at the end. The texts are moved out, and the counters are
    // then reset so the next call returns only newer ones.
    for (int i = 0; i < statusTextsKept; ++i)
        taken.push_back(
            std::move(statusTexts[static_cast<size_t>((statusTextsFirst + i) % kMaxStatusTexts)]));
    statusTextsFirst = 0;
    statusTextsKept = 0;
    return taken;
}
