#pragma once
// A popup menu as the framework builds it; the platform runs it and records the choice.

#include <memory>
#include <string>
#include <vector>

class IPopupMenu
{
public:
    struct Item
    {
        std::string text;
        bool separator = false;
        bool checked = false;
        bool enabled = true;
        IPopupMenu* submenu = nullptr; // not owned: the caller keeps submenus alive
    };

    // Appends (index -1) or inserts a plain item; returns its index.
    int InsertItem(const char* text, int index = -1, int flags = 0);
    int InsertSeparator(int index = -1);
    int AppendSubmenu(const char* text, IPopupMenu* submenu);
    void SetItemChecked(int index, bool checked);

    int NItems() const { return static_cast<int>(items.size()); }
    const Item* GetItem(int index) const;
    // -1 until the platform records a choice in this menu.
    int chosenItemIdx = -1;

private:
    int Insert(Item item, int index);
    std::vector<Item> items;
};
