#include "presets/PresetSaveButton.h"

#include "core/Kestrovane.h"
#include "core/TextUtils.h"
#include "editor/StatusLine.h"
#include "platform/Clipboard.h"
#include "platform/IGraphics.h"
#include "platform/IPopupMenu.h"
#include "platform/SafeFile.h"
#include "presets/PresetText.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
constexpr const char* kTextPresetName = "preset";
constexpr const char* kTextExtension = "txt";
constexpr const char* kNoPreset = "!error";
constexpr const char* kErrorLoading = "Error Loading Preset";
constexpr const char* kLoadedPrefix = "Preset Loaded-> ";
// A text must be longer than this many bytes per entry of the parameter list.
constexpr size_t kMinBytesPerListEntry = 7;
} // namespace

std::string PresetFolderOfModule(const std::string& modulePath)
{
    const std::string path = modulePath.substr(0, IPresetSaveButtonControl2::kMaxModulePath);
    for (size_t i = path.size(); i-- > 1;)
        if (path[i] == '/' || path[i] == '\\')
            return path.substr(0, i + 1);
    return std::string();
}

IPresetSaveButtonControl2::IPresetSaveButtonControl2(Kestrovane* plug, const IRECT& rect,
                                                     const IRECT& anchor, const IColor& panelColour,
                                                     const char** identifiers)
    : IPanelControl(plug, rect, panelColour), plugin(plug), menuAnchor(anchor),
      paramIdentifiers(identifiers)
{
    // The identifier table is static data of the plug-in's own executable, so its address finds
    // the folder the first FXP or FXB dialog starts in.
    presetFolder = PresetFolderOfModule(ModulePathOfAddress(static_cast<const void*>(identifiers)));
}

IPresetSaveButtonControl2::~IPresetSaveButtonControl2() = default;

void IPresetSaveButtonControl2::PressAt(int, int, MouseModifiers*)
{
    ShowPresetMenu();
}

void IPresetSaveButtonControl2::AddFactoryPreset(const std::string& name, const std::string& text)
{
    factoryPresets.push_back(
        FactoryPreset{name, text, static_cast<int32_t>(factoryPresets.size())});
}

IGraphics* IPresetSaveButtonControl2::Editor() const
{
    return editor ? editor : (plugin ? plugin->attachedEditor : nullptr);
}

void IPresetSaveButtonControl2::ShowPresetMenu()
{
    IGraphics* ui = Editor();
    if (!ui)
        return;
    IPopupMenu menu, factoryMenu;
    menu.AppendSubmenu("Factory presets ...", &factoryMenu);
    menu.InsertSeparator();
    menu.InsertItem("Save setting to FXP");
    menu.InsertItem("Save bank to FXB");
    menu.InsertSeparator();
    menu.InsertItem("Load setting from FXP");
    menu.InsertItem("Load bank from FXB");
    menu.InsertSeparator();
    menu.InsertItem("Save setting to text file");
    menu.InsertItem("Load setting from text file");
    menu.InsertSeparator();
    menu.InsertItem("Save setting to clipboard");
    menu.InsertItem("Load setting from clipboard");
    for (const FactoryPreset& preset : factoryPresets)
        factoryMenu.InsertItem(preset.name.c_str());

    if (!ui->RunPopupMenu(&menu, &menuAnchor))
        return;
    PostStatusText(plugin, "");
    const int chosen = menu.chosenItemIdx;
    if (chosen < 0)
    {
        const int k = factoryMenu.chosenItemIdx;
        if (k >= 0 && k < static_cast<int>(factoryPresets.size()))
        {
            const FactoryPreset& preset = factoryPresets[static_cast<size_t>(k)];
            ApplyPresetText(preset.text, preset.name);
        }
        return;
    }
    switch (chosen)
    {
    case kMenuSaveFxp:
    case kMenuSaveFxb:
    case kMenuLoadFxp:
    case kMenuLoadFxb:
        TransferFile(chosen);
        break;
    case kMenuSaveTextFile:
        SavePresetText(true, false);
        break;
    case kMenuLoadTextFile:
        LoadPresetTextFile();
        break;
    case kMenuSaveClipboard:
        SavePresetText(false, true);
        break;
    case kMenuLoadClipboard:
        LoadPresetFromClipboard();
        break;
    default:
        break; // the submenu's own item or a separator
    }
}

void IPresetSaveButtonControl2::TransferFile(int menuIndex)
{
    const bool save = menuIndex == kMenuSaveFxp || menuIndex == kMenuSaveFxb;
    const bool program = menuIndex == kMenuSaveFxp || menuIndex == kMenuLoadFxp;
    std::string fileName;
    // The folder follows every chosen file, so the next dialog starts where this one ended.
    Editor()->AskForFile(fileName, save, presetFolder, program ? "fxp" : "fxb");
    if (fileName.empty())
        return;
    bool ok = false;
    const char* done = "";
    switch (menuIndex)
    {
    case kMenuSaveFxp:
        ok = plugin->WriteProgramFile(fileName.c_str());
        done = "Saved to FXP";
        break;
    case kMenuSaveFxb:
        ok = plugin->WriteBankFile(fileName.c_str());
        done = "Saved to FXB";
        break;
    case kMenuLoadFxp:
        ok = plugin->ReadProgramFile(fileName.c_str());
        done = "Loaded from FXP";
        break;
    default:
        ok = plugin->ReadBankFile(fileName.c_str());
        done = "Loaded from FXB";
        break;
    }
    if (!ok)
        return;
    PostStatusText(plugin, done);
    if (!save)
        plugin->HandlePresetRecalled();
}

void IPresetSaveButtonControl2::SavePresetText(bool toFile, bool toClipboard)
{
    // The writer's line without its line feed, from values the host may be automating.
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lock(plugin->pluginMutex);
        text = WritePresetText(plugin, paramIdentifiers, kTextPresetName);
    }
    StripNonPrintable(text, false);
    if (toFile)
    {
        // The text dialogs remember no folder: each starts in the panel's default.
        std::string fileName = plugin->EffectName();
        std::string folder;
        Editor()->AskForFile(fileName, true, folder, kTextExtension);
        if (!fileName.empty())
        {
            if (WriteFileAtomically(fileName, text.data(), text.size()))
                PostStatusText(plugin, "Preset File Saved");
            else
                PostStatusText(plugin, "Error Saving");
        }
    }
    if (toClipboard)
        PostStatusText(plugin,
                       CopyTextToClipboard(text) ? "Preset Saved to Clipboard" : "Error Saving");
}

void IPresetSaveButtonControl2::LoadPresetTextFile()
{
    std::string fileName;
    std::string folder;
    Editor()->AskForFile(fileName, false, folder, kTextExtension);
    if (fileName.empty())
        return;
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadWholeFile(fileName, bytes, kMaxTextPresetFileBytes, &error))
    {
        // A file that cannot be opened posts nothing; one that opens but is far too large for a
        // preset is refused like any other text that holds none.
        if (error.rfind("is too large", 0) == 0)
            PostStatusText(plugin, kErrorLoading);
        return;
    }
    std::string text(bytes.begin(), bytes.end());
    StripNonPrintable(text, false);
    if (ExtractPresetName(text) == kNoPreset)
    {
        PostStatusText(plugin, kErrorLoading);
        return;
    }
    // A file reports the fixed name, not the one it holds: the files this button writes carry
    // that name, and the message reads the same for a file written elsewhere.
    ApplyPresetText(text, kTextPresetName);
}

void IPresetSaveButtonControl2::LoadPresetFromClipboard()
{
    std::string text = ReadClipboardText();
    StripNonPrintable(text, false);
    const std::string name = ExtractPresetName(text);
    if (name == kNoPreset)
    {
        PostStatusText(plugin, kErrorLoading);
        return;
    }
    ApplyPresetText(text, name);
}

void IPresetSaveButtonControl2::ApplyPresetText(std::string text, std::string name)
{
    std::lock_guard<std::recursive_mutex> lock(presetMutex);
    PresetTextParser parser(plugin, paramIdentifiers);
    const size_t minimum = kMinBytesPerListEntry * static_cast<size_t>(plugin->NParams());
    if (text.size() <= minimum ||
        text.find(plugin->EffectName() + kPresetKeyword) == std::string::npos)
    {
        PostStatusText(plugin, kErrorLoading);
        return;
    }
    parser.Parse(text);

    IGraphics* ui = Editor();
    for (int k = 0; k < plugin->paramCount; ++k)
    {
        const int p = parser.indexTable[0][static_cast<size_t>(k)];
        const double v = parser.valueTable[0][static_cast<size_t>(k)];
        IParam* param = plugin->GetParam(p);
        // A value that is not a number ("nan" reads as one) has no place in any range.
        if (!param || std::isnan(v))
            continue;
        // Host automation writes the same parameter on its own thread, under the instance mutex.
        std::lock_guard<std::recursive_mutex> values(plugin->pluginMutex);
        if (ui)
        {
            for (int c = 0; c < ui->NControls(); ++c)
            {
                IControl* control = ui->GetControl(c);
                if (control && control->ParamIdx() == p && control->HasValueRanges())
                    control->SelectRangeForValue(v);
            }
        }
        param->value = v < param->minimum ? param->minimum : std::min(v, param->maximum);
        if (ui)
            ui->PushParamToControls(p, v, false);
    }
    PostStatusText(plugin, kLoadedPrefix + name);
    plugin->HandlePresetRecalled();
}

std::string IPresetSaveButtonControl2::ExtractPresetName(const std::string& text) const
{
    if (text.find(plugin->EffectName() + kPresetKeyword + "(") == std::string::npos)
        return kNoPreset;
    // Kept for stored presets: the first quote of the whole text, not the one after the prefix.
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    if (close == std::string::npos)
        return kNoPreset;
    return text.substr(open + 1, close - open - 1);
}

std::string IPresetSaveButtonControl2::ReadClipboardText()
{
    return ReadSystemClipboardText();
}

bool IPresetSaveButtonControl2::CopyTextToClipboard(const std::string& text)
{
    // The tool receives the text on its input, not through a shell's echo, so it goes unescaped:
    // the clipboard holds exactly the line and the line feed echo would have added.
    return CopyTextToSystemClipboard(text);
}
