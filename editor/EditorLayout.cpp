// Placeholder until the editor layout lands: an empty editor of the right size.
#include "core/Kestrovane.h"
#include "platform/IGraphics.h"

IGraphics* Kestrovane::BuildEditor()
{
    auto* editor = new IGraphicsMac(this, 460, 204, 30);
    editor->bundleIdentifier = "com.Orvantica.rtas.Kestrovane";
    editor->undoEnabled = true;
    editor->undoHistory = &history;
    AddPresetButton(editor);
    return editor;
}
