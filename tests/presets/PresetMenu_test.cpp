// The preset button's menu: its items and indices, dismissal, the factory submenu, and the FXP
// and FXB items with the folder their dialogs start in.
#include "PresetTestSupport.h"

#include "core/TextUtils.h"
#include "editor/StatusLine.h"
#include "platform/IPopupMenu.h"

using namespace presettest;

namespace
{
using Texts = std::vector<std::string>;

// Answers like the scripted services and records the folder each file panel starts in.
class RecordingServices : public ScriptedPlatformServices
{
public:
    // The folder arrives as a non-const reference that the base call may rewrite, so the arguments
    // are recorded before forwarding. The three lists grow together: entry n of each describes the
    // nth panel opened.
    bool AskForFile(std::string& fileName, bool save, std::string& folder,
                    const char* extension) override
    {
        folders.push_back(folder);
        // A null extension is stored as an empty string, because building a std::string from null
        // is undefined.
        extensions.push_back(extension ? extension : "");
        saves.push_back(save);
        return ScriptedPlatformServices::AskForFile(fileName, save, folder, extension);
    }
    // Answers the next menu with a submenu index of its own choosing when set.
    IPopupMenu* RunPopupMenu(IPopupMenu* menu, const IRECT& anchor) override
    {
        // With no forced index the scripted answer is used. Otherwise the factory submenu is
        // returned as the menu the user chose from, with the forced index in it, which lets a test
        // report an entry the submenu does not have.
        if (forcedSubmenuIndex == kNone)
            return ScriptedPlatformServices::RunPopupMenu(menu, anchor);
        IPopupMenu* factory = menu->GetItem(0)->submenu;
        factory->chosenItemIdx = forcedSubmenuIndex;
        return factory;
    }
    // Marks "not forced". It must stay apart from the indices that tests force, 6 and 100.
    static constexpr int kNone = -1000;
    int forcedSubmenuIndex = kNone;
    std::vector<std::string> folders, extensions;
    std::vector<bool> saves;
};

// Separators take an index too, counted from 0: the factory submenu is 0, the FXP and FXB saves
// are 2 and 3, their loads 5 and 6, and the separators 1, 4, 7 and 10. The "#n" choices in the
// tests below rely on this numbering, so inserting an item here shifts them.
const char* const kListing = "Factory presets ...\n"
                             "  Kestrovane-A\n  Kestrovane-B\n  Kestrovane-C\n"
                             "  Kestrovane-D\n  Kestrovane-E\n  Kestrovane-F\n"
                             "-\nSave setting to FXP\nSave bank to FXB\n"
                             "-\nLoad setting from FXP\nLoad bank from FXB\n"
                             "-\nSave setting to text file\nLoad setting from text file\n"
                             "-\nSave setting to clipboard\nLoad setting from clipboard\n";

} // namespace

TEST(IPresetSaveButtonControl2, MenuItemsInOrder)
{
    Instance s;
    EXPECT_EQ(s.editor.GetControl(kPresetButtonIdx), &s.button);
    // The point (5, 190) lies inside the button's rectangle (2, 186, 17, 201). Every scripted
    // click uses it, so moving the button would break the other menu tests as well.
    EXPECT_EQ(s.editor.ControlIndexAt(5, 190), kPresetButtonIdx);
    EXPECT_EQ(s.button.ParamIdx(), -1);
    EXPECT_TRUE(s.button.NeedsRepaint());
    EXPECT_EQ(s.button.Rect(), IRECT(2, 186, 17, 201));
    // The anchor is the button's rectangle moved right by 18: 2 becomes 20 and 17 becomes 35,
    // while top and bottom stay.
    EXPECT_EQ(s.button.menuAnchor, IRECT(20, 186, 35, 201));
    // The menu is built and listed before it is answered, so a dismissed menu is enough to record
    // the listing.
    s.ChooseInMenu("");
    EXPECT_EQ(s.editor.ScriptedServices()->lastMenuListing, kListing);
    // An assertion, because the loop below indexes six entries.
    ASSERT_EQ(s.button.factoryPresets.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        const FactoryPreset& p = s.button.factoryPresets[static_cast<size_t>(i)];
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(p.name, std::string("Kestrovane-") + static_cast<char>('A' + i));
        // The name before the first comma is left empty, and only the last value differs between
        // presets: it equals the preset's index, so Kestrovane-C ends in "kPresetSat, 2);".
        EXPECT_EQ(
            p.text,
            "Kestrovane_MakePresetFromNamedParams(, 5, kInGain, 0.000000, kOutGain, 0.000000, "
            "kSaturation, 0.000000, kBypass, false, kPresetSat, " +
                std::to_string(i) + ");");
    }
}

TEST(IPresetSaveButtonControl2, DismissedMenuPostsNothing)
{
    Instance s;
    PostStatusText(&s.plugin, "kept");
    // Drains the text just posted, so that the check below sees only what the menu itself posts.
    s.StatusTexts();
    s.ChooseInMenu("");
    // A chosen item first posts an empty text to clear the line. Dismissal must not do even that,
    // or the message on display would be lost.
    EXPECT_TRUE(s.StatusTexts().empty());
    EXPECT_STREQ(s.plugin.attachedEditor->GetControl(19)->TextPointer(), "kept");
}

TEST(IPresetSaveButtonControl2, AnyButtonAndModifiersOpenTheMenu)
{
    // The first flag is the left button and the second the right one. The last row sets neither,
    // and the press must still open the menu.
    const MouseModifiers presses[] = {
        {false, true, false, false, false}, // right button
        {true, false, true, false, false},  {true, false, false, true, false},
        {true, false, false, false, true},  {false, false, false, true, false},
    };
    for (const MouseModifiers& m : presses)
    {
        // A new instance for each press: after the first one the mode is already 5, and a later
        // press that did nothing would pass unnoticed.
        Instance s;
        s.editor.ScriptedServices()->QueueMenuChoice("Factory presets .../Kestrovane-F");
        // The handler takes a non-const pointer, so it gets a copy of the constant row.
        MouseModifiers mods = m;
        s.editor.HandleMousePress(5, 190, &mods);
        EXPECT_EQ(s.Value(kPresetSat), 5.0);
    }
}

TEST(IPresetSaveButtonControl2, FactoryPresetC)
{
    Instance s;
    // Moves all five parameters off the preset's values first, so that each zero checked below
    // must have been written by the preset.
    s.SetAway();
    PostStatusText(&s.plugin, "before");
    s.StatusTexts();
    s.ChooseInMenu("Factory presets .../Kestrovane-C");
    // Two texts in order: the empty one that clears the line, then the result.
    EXPECT_EQ(s.StatusTexts(), (Texts{"", "Preset Loaded-> Kestrovane-C"}));
    const double expected[5] = {0.0, 0.0, 0.0, 0.0, 2.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value(i), expected[i]) << "parameter " << i;
    EXPECT_FALSE(s.plugin.bypassed);
}

TEST(IPresetSaveButtonControl2, SubmenuIndexOutsideTheListAppliesNothing)
{
    // The submenu has indices 0 to 5, so 6 is the first one past the end and 100 lies far beyond
    // it.
    for (int index : {6, 100})
    {
        Instance s;
        RecordingServices services;
        services.forcedSubmenuIndex = index;
        s.editor.SetPlatformServices(&services);
        s.SetAway();
        s.StatusTexts();
        s.ChooseInMenu("");
        // The line is cleared before the index is checked, so the empty text appears although no
        // preset is applied.
        EXPECT_EQ(s.StatusTexts(), Texts{""});
        EXPECT_EQ(s.Value(kPresetSat), 4.0);
        // The services object is declared after the instance and so destroyed before it. The
        // editor has to drop its pointer while the object still exists.
        s.editor.SetPlatformServices(nullptr);
    }
}

TEST(IPresetSaveButtonControl2, ItemsWithoutActionOnlyClearTheLine)
{
    // These are the four separators, counted from 0 in the listing above.
    for (const char* choice : {"#1", "#4", "#7", "#10"})
    {
        SCOPED_TRACE(choice);
        Instance s;
        s.SetAway();
        s.StatusTexts();
        s.ChooseInMenu(choice);
        EXPECT_EQ(s.StatusTexts(), Texts{""});
        EXPECT_EQ(s.Value(kInGain), 5.0);
    }
}

TEST(IPresetSaveButtonControl2, FxpAndFxbItemsByIndex)
{
    ScratchFolder dir;
    const std::string fxp = dir.File("setting.fxp");
    const std::string fxb = dir.File("bank.fxb");
    Instance a;
    a.SetAway();
    a.StatusTexts();

    a.AnswerFilePanel(fxp);
    a.ChooseInMenu("#2");
    EXPECT_EQ(a.StatusTexts(), (Texts{"", "Saved to FXP"}));
    EXPECT_EQ(ReadBytes(fxp).size(), 136u);

    a.AnswerFilePanel(fxb);
    a.ChooseInMenu("#3");
    EXPECT_EQ(a.StatusTexts(), (Texts{"", "Saved to FXB"}));
    EXPECT_EQ(ReadBytes(fxb).size(), 168u);

    Instance b;
    // The saved Out Gain is -5, so starting from 0 shows that the load writes it.
    b.plugin.GetParam(kOutGain)->value = 0.0;
    b.AnswerFilePanel(fxp);
    b.ChooseInMenu("Load setting from FXP");
    EXPECT_EQ(b.StatusTexts(), (Texts{"", "Loaded from FXP"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.Value(i), a.Value(i)) << "parameter " << i;
    EXPECT_TRUE(b.plugin.bypassed);

    // A bank holds nothing: every value stays, but the recall hook runs.
    b.plugin.GetParam(kBypass)->value = 0.0;
    b.AnswerFilePanel(fxb);
    b.ChooseInMenu("#6");
    EXPECT_EQ(b.StatusTexts(), (Texts{"", "Loaded from FXB"}));
    EXPECT_EQ(b.Value(kInGain), 5.0);
    // The stored value was set to 0 directly, which left the engine's flag true. Only the recall
    // after the load can have turned it false.
    EXPECT_FALSE(b.plugin.bypassed);
}

TEST(IPresetSaveButtonControl2, CancelledOrRefusedFilesPostOnlyTheEmptyText)
{
    ScratchFolder dir;
    Instance s;
    s.SetAway();
    s.StatusTexts();
    // The two save items, then the two load items. An empty answer stands for a cancelled panel.
    for (const char* choice : {"#2", "#3", "#5", "#6"})
    {
        SCOPED_TRACE(choice);
        s.AnswerFilePanel("");
        s.ChooseInMenu(choice);
        EXPECT_EQ(s.StatusTexts(), Texts{""});
    }
    EXPECT_FALSE(Exists(dir.File("Kestrovane.fxp")));

    // A program of another plug-in, and one that counts other parameters.
    Instance a;
    const std::string good = dir.File("good.fxp");
    // The refused files below are edited copies of this one, so there is no point in going on
    // without it.
    ASSERT_TRUE(a.plugin.WriteProgramFile(good.c_str()));
    // Bytes 19 and 27 are the low bytes of two big-endian header fields, the plug-in's ID at 16
    // and the parameter count at 24. Flipping the lowest bit is sure to change the field. Each
    // pass starts again from the good file, so only one field is wrong at a time.
    for (size_t offset : {size_t(19), size_t(27)})
    {
        std::vector<unsigned char> bytes = ReadBytes(good);
        bytes[offset] ^= 0x01;
        const std::string path = dir.File("other.fxp");
        WriteBytes(path, bytes);
        s.AnswerFilePanel(path);
        s.ChooseInMenu("Load setting from FXP");
        EXPECT_EQ(s.StatusTexts(), Texts{""});
        EXPECT_EQ(s.Value(kInGain), 5.0);
    }
    s.AnswerFilePanel(dir.File("missing.fxb"));
    s.ChooseInMenu("Load bank from FXB");
    EXPECT_EQ(s.StatusTexts(), Texts{""});
    // The folder does not exist, so the file cannot be created. A failed FXP save leaves just the
    // empty text, whereas a failed text save posts "Error Saving".
    s.AnswerFilePanel(dir.File("no/folder/x.fxp"));
    s.ChooseInMenu("Save setting to FXP");
    EXPECT_EQ(s.StatusTexts(), Texts{""});
}

TEST(IPresetSaveButtonControl2, SavePanelsGiveANameTheItemsExtension)
{
    ScratchFolder dir;
    struct Case
    {
        const char* item;
        const char* answer;
        const char* written;
        const char* status;
    };
    // The extension is compared without regard to case and added only when it is missing. Another
    // extension is kept and extended, so "d.txt" becomes "d.txt.fxp".
    const Case kCases[] = {
        {"Save setting to FXP", "a", "a.fxp", "Saved to FXP"},
        {"Save setting to FXP", "b.fxp", "b.fxp", "Saved to FXP"},
        {"Save setting to FXP", "c.FXP", "c.FXP", "Saved to FXP"},
        {"Save setting to FXP", "d.txt", "d.txt.fxp", "Saved to FXP"},
        {"Save bank to FXB", "e", "e.fxb", "Saved to FXB"},
        {"Save bank to FXB", "f.fxp", "f.fxp.fxb", "Saved to FXB"},
        {"Save setting to text file", "g", "g.txt", "Preset File Saved"},
        {"Save setting to text file", "h.fxp", "h.fxp.txt", "Preset File Saved"},
        {"Save setting to text file", "i.Txt", "i.Txt", "Preset File Saved"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.item) + ": " + c.answer);
        Instance s;
        s.StatusTexts();
        s.AnswerFilePanel(dir.File(c.answer));
        s.ChooseInMenu(c.item);
        EXPECT_EQ(s.StatusTexts(), (Texts{"", c.status}));
        EXPECT_TRUE(Exists(dir.File(c.written)));
        // When an extension was added, the name as typed must not exist as a second file.
        if (std::string(c.answer) != c.written)
        {
            EXPECT_FALSE(Exists(dir.File(c.answer)));
        }
    }
    // An open panel takes the name it is given.
    const std::string bare = dir.File("setting");
    // Uses the file written by the first case. If the open panel added an extension, it would look
    // for "setting.fxp", which does not exist, and the load would fail.
    std::filesystem::copy_file(dir.File("a.fxp"), bare);
    Instance s;
    s.StatusTexts();
    s.AnswerFilePanel(bare);
    s.ChooseInMenu("Load setting from FXP");
    EXPECT_EQ(s.StatusTexts(), (Texts{"", "Loaded from FXP"}));
}

TEST(IPresetSaveButtonControl2, FxpAndFxbDialogsRememberTheFolder)
{
    ScratchFolder dir;
    Instance s;
    RecordingServices services;
    s.editor.SetPlatformServices(&services);
    // The starting folder is that of the module containing the identifier table, found from the
    // table's address.
    const std::string start = PresetFolderOfModule(ModulePathOfAddress(s.button.paramIdentifiers));
    EXPECT_EQ(s.button.presetFolder, start);

    // Only the first panel gets a file name. The three cancelled ones after it show which folder
    // each kind of dialog is offered.
    const std::pair<const char*, std::string> steps[] = {
        {"Save setting to FXP", dir.File("first.fxp")},
        {"Load bank from FXB", ""},
        {"Save setting to text file", ""},
        {"Load setting from FXP", ""},
    };
    MouseModifiers left(true, false, false, false, false);
    for (const auto& [item, answer] : steps)
    {
        services.QueueMenuChoice(item);
        services.QueueFileAnswer(answer);
        s.editor.HandleMousePress(5, 190, &left);
    }

    ASSERT_EQ(services.folders.size(), 4u);
    // An empty module folder falls back to the desktop.
    EXPECT_EQ(services.folders[0], start.empty() ? "~/Desktop" : start);
    EXPECT_EQ(services.folders[1], dir.path + "/");
    EXPECT_EQ(services.folders[2], "~/Desktop");    // the text dialogs remember nothing
    EXPECT_EQ(services.folders[3], dir.path + "/"); // a cancelled dialog keeps the folder
    EXPECT_EQ(services.extensions, (std::vector<std::string>{"fxp", "fxb", "txt", "fxp"}));
    EXPECT_EQ(services.saves, (std::vector<bool>{true, false, true, false}));
    s.editor.SetPlatformServices(nullptr);
}

TEST(IPresetSaveButtonControl2, PresetFolderOfModulePaths)
{
    struct Case
    {
        std::string path;
        std::string folder;
    };
    // The folder keeps its trailing separator, slash or backslash, and a separator at position 0
    // gives an empty folder. The last two rows exceed a length limit: separators beyond it are not
    // seen, so the folder ends at an earlier one. In the last row the separator at 1000 is found
    // and the one at 1101 is not.
    const Case cases[] = {
        {"/opt/Kestrovane.bundle/Kestrovane.so", "/opt/Kestrovane.bundle/"},
        {"Kestrovane.so", ""},
        {"/Kestrovane.so", ""},
        {"a/b", "a/"},
        {"C:\\Plug-Ins\\Kestrovane.dll", "C:\\Plug-Ins\\"},
        {"", ""},
        {"/x/" + std::string(1100, 'a') + "/b", "/x/"},
        {std::string(1000, 'a') + "/" + std::string(100, 'b') + "/c", std::string(1000, 'a') + "/"},
    };
    for (const Case& c : cases)
    {
        // Shortened so that a failure on the long paths stays readable.
        SCOPED_TRACE(c.path.substr(0, 40));
        EXPECT_EQ(PresetFolderOfModule(c.path), c.folder);
    }
}
