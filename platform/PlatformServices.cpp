#include "platform/PlatformServices.h"

#include "platform/IPopupMenu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
void ListMenu(const IPopupMenu& menu, int depth, std::string& out)
{
    for (int i = 0; i < menu.NItems(); ++i)
    {
        const IPopupMenu::Item* item = menu.GetItem(i);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += item->separator ? std::string("-") : item->text;
        if (item->checked)
            out += " [x]";
        out += '\n';
        if (item->submenu)
            ListMenu(*item->submenu, depth + 1, out);
    }
}

// The index of the plain item with this text, or of item "#N"; -1 when there is none.
int FindItem(const IPopupMenu& menu, const std::string& head)
{
    if (head.size() > 1 && head[0] == '#')
    {
        char* end = nullptr;
        const long n = std::strtol(head.c_str() + 1, &end, 10);
        if (end && *end == '\0' && n >= 0 && n < menu.NItems())
            return static_cast<int>(n);
    }
    for (int i = 0; i < menu.NItems(); ++i)
    {
        const IPopupMenu::Item* item = menu.GetItem(i);
        if (!item->separator && item->text == head)
            return i;
    }
    return -1;
}

// Finds the item a path names ("Text", "#N"), descending through submenus at each '/'. Item texts
// may hold '/' themselves ("Switch A/B Point"), so the longest prefix naming an item wins.
IPopupMenu* Choose(IPopupMenu* menu, const std::string& path)
{
    for (size_t cut = path.size();; cut = path.rfind('/', cut - 1))
    {
        const std::string head = path.substr(0, cut);
        const std::string rest = cut < path.size() ? path.substr(cut + 1) : std::string();
        const int index = FindItem(*menu, head);
        if (index >= 0)
        {
            const IPopupMenu::Item* item = menu->GetItem(index);
            if (rest.empty() && !item->submenu)
            {
                menu->chosenItemIdx = index;
                return menu;
            }
            // A choice inside a submenu leaves the parent's index unset.
            if (item->submenu && !rest.empty())
                if (IPopupMenu* chosen = Choose(item->submenu, rest))
                    return chosen;
        }
        if (cut == 0 || cut == std::string::npos || path.rfind('/', cut - 1) == std::string::npos)
            return nullptr;
    }
}
} // namespace

IPopupMenu* ScriptedPlatformServices::RunPopupMenu(IPopupMenu* menu, const IRECT&)
{
    if (!menu)
        return nullptr;
    lastMenuListing.clear();
    ListMenu(*menu, 0, lastMenuListing);
    if (menuAnswers.empty())
        return nullptr;
    const std::string answer = menuAnswers.front();
    menuAnswers.pop_front();
    if (answer.empty())
        return nullptr;
    return Choose(menu, answer);
}

bool ScriptedPlatformServices::AskForValue(const IRECT&, int, const std::string&,
                                           std::string& typed)
{
    if (valueAnswers.empty())
        return false;
    typed = valueAnswers.front();
    valueAnswers.pop_front();
    return true;
}

bool ScriptedPlatformServices::AskForFile(std::string& fileName, bool save, std::string&,
                                          const char* extension)
{
    if (fileAnswers.empty())
    {
        fileName.clear();
        return false;
    }
    fileName = fileAnswers.front();
    fileAnswers.pop_front();
    if (fileName.empty())
        return false;
    // A save panel allows no other extension: a name without it gets it, as the system's panel
    // gives it. Extensions compare without regard to case there.
    if (save && extension && *extension)
    {
        const std::string wanted = std::string(".") + extension;
        const bool has =
            fileName.size() > wanted.size() &&
            std::equal(wanted.begin(), wanted.end(), fileName.end() - long(wanted.size()),
                       [](char a, char b)
                       {
                           return std::tolower(static_cast<unsigned char>(a)) ==
                                  std::tolower(static_cast<unsigned char>(b));
                       });
        if (!has)
            fileName += wanted;
    }
    return true;
}

bool ScriptedPlatformServices::OpenURL(const std::string& address)
{
    openedAddresses.push_back(address);
    return openForReal ? OpenAddressWithSystem(address) : true;
}

std::vector<std::string> ScriptedPlatformServices::TakeOpenedAddresses()
{
    std::vector<std::string> taken;
    taken.swap(openedAddresses);
    return taken;
}

bool OpenAddressWithSystem(const std::string& address)
{
    // Only web addresses, and never through a shell: the address is one argument of the opener.
    if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0)
        return false;
    const char* program = "xdg-open";
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
