/*
 * Turns the host's button numbers and key bits into modifier records and passes mouse calls on to
 * an editor it does not own. A press stores its button; drag and release calls bring none, so they
 * reuse the stored one. Queued answers go to the editor's scripted services, where its next menu,
 * file panel or value entry finds them. Files are protected under this view's address until the
 * destructor releases them.
 */
#include "platform/EditorView.h"

#include "platform/IGraphics.h"
#include "platform/LICE.h"
#include "platform/SafeFile.h"

EditorView::~EditorView()
{
    // ProtectFile registers files under this same pointer, so they must be released before another
    // view can be built at the address.
    ReleaseProtectedFiles(this);
}

MouseModifiers EditorView::ModifiersForPress(int button, unsigned keys)
{
    MouseModifiers m;
    m.left = button == kHostButtonLeft;
    // A right press counts as Command: the right button with no keys gives left false and command
    // true.
    m.command = (keys & kHostKeyCommand) != 0 || button == kHostButtonRight;
    m.shift = (keys & kHostKeyShift) != 0;
    m.control = (keys & kHostKeyControl) != 0;
    m.option = (keys & kHostKeyOption) != 0;
    return m;
}

MouseModifiers EditorView::ModifiersForWheel(unsigned keys)
{
    MouseModifiers m = ModifiersForPress(kHostButtonLeft, keys);
    m.left = true;
    return m;
}

int EditorView::Width() const
{
    return editor->Width();
}
int EditorView::Height() const
{
    return editor->Height();
}
int EditorView::FrameRate() const
{
    return editor->FPS();
}

void EditorView::MouseDown(int x, int y, int button, unsigned keys)
{
    pressedButton = button;
    MouseModifiers m = ModifiersForPress(button, keys);
    editor->HandleMousePress(x, y, &m);
}

void EditorView::MouseDrag(int x, int y, unsigned keys)
{
    // After a right press, a drag with no keys held therefore still reports command true and left
    // false.
    MouseModifiers m = ModifiersForPress(pressedButton, keys);
    editor->HandleMouseDrag(x, y, &m);
}

void EditorView::MouseUp(int x, int y, unsigned keys)
{
    MouseModifiers m = ModifiersForPress(pressedButton, keys);
    editor->HandleMouseRelease(x, y, &m);
}

void EditorView::MouseDoubleClick(int x, int y, int button, unsigned keys)
{
    MouseModifiers m = ModifiersForPress(button, keys);
    editor->HandleMouseDoubleClick(x, y, &m);
}

void EditorView::MouseWheel(int x, int y, int delta, unsigned keys)
{
    MouseModifiers m = ModifiersForWheel(keys);
    editor->HandleMouseWheel(x, y, &m, delta);
}

void EditorView::Tick()
{
    editor->OnTimerTick();
}

bool EditorView::EncodePng(std::vector<unsigned char>& bytes)
{
    const LICE_Bitmap* canvas = editor->Canvas();
    // Emptied before the canvas test, so without a canvas the caller gets no bytes from an earlier
    // picture.
    bytes.clear();
    return canvas && LICE_EncodePNG(*canvas, bytes);
}

void EditorView::QueueMenuChoice(const std::string& path)
{
    editor->ScriptedServices()->QueueMenuChoice(path);
}
void EditorView::QueueFileAnswer(const std::string& path)
{
    editor->ScriptedServices()->QueueFileAnswer(path);
}
void EditorView::QueueValueEntry(const std::string& text)
{
    editor->ScriptedServices()->QueueValueEntry(text);
}
std::vector<std::string> EditorView::TakeStatusTexts()
{
    return editor->TakeStatusTexts();
}
std::vector<std::string> EditorView::TakeOpenedAddresses()
{
    return editor->ScriptedServices()->TakeOpenedAddresses();
}

bool EditorView::ProtectFile(const std::string& path)
{
    return ProtectFromReplacement(this, path);
}
