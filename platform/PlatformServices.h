#pragma once
// The window system's modal services behind one small interface: popup menus, value entry,
// file panels and web addresses. ScriptedPlatformServices answers from queued answers (tests and
// the command-line host); a real window system can implement the same interface.

#include "platform/IPlugStructs.h"

#include <deque>
#include <string>
#include <vector>

class IPopupMenu;

class PlatformServices
{
public:
    virtual ~PlatformServices() = default;
    // Runs a menu; returns the menu holding the chosen item (its chosenItemIdx set), or null
    // when the menu was dismissed.
    virtual IPopupMenu* RunPopupMenu(IPopupMenu* menu, const IRECT& anchor) = 0;
    // Value entry over a rectangle; true with the typed text, false when nothing was entered.
    virtual bool AskForValue(const IRECT& area, int maxLength, const std::string& current,
                             std::string& typed) = 0;
    // A modal save or open panel; see IGraphics::AskForFile.
    virtual bool AskForFile(std::string& fileName, bool save, std::string& folder,
                            const char* extension) = 0;
    virtual bool OpenURL(const std::string& address) = 0;
};

class ScriptedPlatformServices : public PlatformServices
{
public:
    IPopupMenu* RunPopupMenu(IPopupMenu* menu, const IRECT& anchor) override;
    bool AskForValue(const IRECT& area, int maxLength, const std::string& current,
                     std::string& typed) override;
    // The next queued answer; a save answer without the extension gets it appended.
    bool AskForFile(std::string& fileName, bool save, std::string& folder,
                    const char* extension) override;
    // Records the address; opens it with the system's opener only when openForReal is set.
    bool OpenURL(const std::string& address) override;

    // A path of item texts separated by '/', or "#N"; empty dismisses.
    void QueueMenuChoice(const std::string& path) { menuAnswers.push_back(path); }
    void QueueFileAnswer(const std::string& path) { fileAnswers.push_back(path); }
    void QueueValueEntry(const std::string& text) { valueAnswers.push_back(text); }
    std::vector<std::string> TakeOpenedAddresses();

    // What the last menu offered, for tests: each item's text, one per line, submenus indented.
    std::string lastMenuListing;
    bool openForReal = false;

private:
    std::deque<std::string> menuAnswers, fileAnswers, valueAnswers;
    std::vector<std::string> openedAddresses;
};

// Runs the system's web opener (xdg-open) directly, without a shell.
bool OpenAddressWithSystem(const std::string& address);
