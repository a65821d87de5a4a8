#include "platform/PlatformServices.h"

#include "platform/IPopupMenu.h"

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

// Finds the item a path names ("Text", "#N"), descending through submenus at each '/'.
IPopupMenu* Choose(IPopupMenu* menu, const std::string& path)
{
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    int index = -1;
    if (head.size() > 1 && head[0] == '#')
    {
        char* end = nullptr;
        const long n = std::strtol(head.c_str() + 1, &end, 10);
        if (end && *end == '\0' && n >= 0 && n < menu->NItems())
            index = static_cast<int>(n);
    }
    else
    {
        for (int i = 0; i < menu->NItems(); ++i)
        {
            const IPopupMenu::Item* item = menu->GetItem(i);
            if (!item->separator && item->text == head)
            {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        return nullptr;
    const IPopupMenu::Item* item = menu->GetItem(index);
    if (item->submenu && !rest.empty())
    {
        // A choice inside a submenu leaves the parent's index unset.
        return Choose(item->submenu, rest);
    }
    menu->chosenItemIdx = index;
    return menu;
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

bool ScriptedPlatformServices::AskForValue(const IRECT&, int, const std::string&, std::string& typed)
{
    if (valueAnswers.empty())
        return false;
    typed = valueAnswers.front();
    valueAnswers.pop_front();
    return true;
}

bool ScriptedPlatformServices::AskForFile(std::string& fileName, bool, std::string&, const char*)
{
    if (fileAnswers.empty())
    {
        fileName.clear();
        return false;
    }
    fileName = fileAnswers.front();
    fileAnswers.pop_front();
    return !fileName.empty();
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
