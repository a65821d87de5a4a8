#include "core/Kestrovane.h"
#include "platform/IGraphics.h"

// Until the preset button exists, an empty panel keeps its place in the drawing order.
void Kestrovane::AddPresetButton(IGraphics* editor)
{
    editor->AddControl(new IPanelControl(this, IRECT(2, 186, 17, 201), IColor(0, 0, 0, 0)));
}
