#pragma once
// The invisible preset button and its menu: factory presets, FXP and FXB files, text preset files
// and the clipboard. Every action reports through PostStatusText.

#include "platform/IControl.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Kestrovane;

// One factory preset: its menu name, its text preset line and its position in the list.
struct FactoryPreset
{
    std::string name;
    std::string text;
    int32_t index = 0;
};

class IPresetSaveButtonControl2 : public IPanelControl
{
public:
    // Main menu indices, separators included.
    static constexpr int kMenuFactoryPresets = 0;
    static constexpr int kMenuSaveFxp = 2;
    static constexpr int kMenuSaveFxb = 3;
    static constexpr int kMenuLoadFxp = 5;
    static constexpr int kMenuLoadFxb = 6;
    static constexpr int kMenuSaveTextFile = 8;
    static constexpr int kMenuLoadTextFile = 9;
    static constexpr int kMenuSaveClipboard = 11;
    static constexpr int kMenuLoadClipboard = 12;
    // Longest folder path kept from the plug-in's own executable.
    static constexpr size_t kMaxModulePath = 1024;

    // [main thread] Not bound to a parameter. identifiers: one per saved parameter, static data.
    IPresetSaveButtonControl2(Kestrovane* plugin, const IRECT& rect, const IRECT& menuAnchor,
                              const IColor& panelColour, const char** identifiers);
    ~IPresetSaveButtonControl2() override;

    // Any button and any modifiers open the preset menu.
    void PressAt(int x, int y, MouseModifiers* mods) override;
    bool NeedsRepaint() override { return true; }

    void AddFactoryPreset(const std::string& name, const std::string& text);
    // [main thread] Builds, runs and dispatches the menu. A dismissed menu posts nothing; any
    // choice first posts the empty text.
    void ShowPresetMenu();

    // Text presets and the clipboard.
    void SavePresetText(bool toFile, bool toClipboard);
    void LoadPresetTextFile();
    void LoadPresetFromClipboard();
    // Checks, parses and applies a text preset under presetMutex; values that are not numbers
    // leave their parameters unchanged.
    void ApplyPresetText(std::string text, std::string name);
    // The name between the first two double quotes, or "!error" without the prefix or quotes.
    std::string ExtractPresetName(const std::string& text) const;
    std::string ReadClipboardText();
    // false when nothing was copied (no clipboard tool, or the tool failed).
    bool CopyTextToClipboard(const std::string& text);

    Kestrovane* plugin; // not owned
    IRECT menuAnchor;
    const char** paramIdentifiers; // static data, not owned
    std::vector<FactoryPreset> factoryPresets;
    std::recursive_mutex presetMutex;
    std::string presetFolder; // where the FXP and FXB dialogs start; ends in a separator, or empty

private:
    IGraphics* Editor() const;
    void TransferFile(int menuIndex);
};

// The preset folder for an executable's path: up to and including its last '/' or '\' found at
// the second character or later, within the first kMaxModulePath characters; else empty.
std::string PresetFolderOfModule(const std::string& modulePath);
