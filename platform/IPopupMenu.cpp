/*
 * Keeps a menu as an ordered list of items. The public adding methods each fill in an Item and
 * leave its position to Insert. An item's index is simply its place in the list, so inserting
 * before it moves it up by one.
 */
#include "platform/IPopupMenu.h"

int IPopupMenu::Insert(Item item, int index)
{
    // In a menu of three items, -1 and 7 both append and return 3.
    if (index < 0 || index > NItems())
    {
        items.push_back(std::move(item));
        return NItems() - 1;
    }
    items.insert(items.begin() + index, std::move(item));
    return index;
}

int IPopupMenu::InsertItem(const char* text, int index, int /*flags*/)
{
    Item item;
    item.text = text ? text : "";
    return Insert(std::move(item), index);
}

int IPopupMenu::InsertSeparator(int index)
{
    Item item;
    item.separator = true;
    return Insert(std::move(item), index);
}

int IPopupMenu::AppendSubmenu(const char* text, IPopupMenu* submenu)
{
    Item item;
    item.text = text ? text : "";
    item.submenu = submenu;
    return Insert(std::move(item), -1);
}

void IPopupMenu::SetItemChecked(int index, bool checked)
{
    if (index >= 0 && index < NItems())
        items[static_cast<size_t>(index)].checked = checked;
}

const IPopupMenu::Item* IPopupMenu::GetItem(int index) const
{
    if (index < 0 || index >= NItems())
        return nullptr;
    return &items[static_cast<size_t>(index)];
}
