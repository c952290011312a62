// Lookup of the installed resource table.
#include "resources.h"

namespace {
// Null until InstallResources, and every lookup returns nullptr while it is; only the pointer is
// kept, so the table must outlive all lookups.
const ResourceTable* g_resources = nullptr;

// A linear search where the first entry with the id wins among duplicates; ids are widened to long
// so that int and UINT ids compare in one template.
template <typename T> const T* FindById(const T* items, int count, long id)
{
    for (int i = 0; i < count; ++i)
        if (static_cast<long>(items[i].id) == id) return &items[i];
    return nullptr;
}
} // namespace

void InstallResources(const ResourceTable* table) { g_resources = table; }

const DialogTemplate* FindDialogTemplate(int id)
{
    return g_resources ? FindById(g_resources->dialogs, g_resources->dialogCount, id) : nullptr;
}

const MenuTemplate* FindMenuTemplate(int id)
{
    return g_resources ? FindById(g_resources->menus, g_resources->menuCount, id) : nullptr;
}

const PictureResource* FindPicture(int id)
{
    return g_resources ? FindById(g_resources->pictures, g_resources->pictureCount, id) : nullptr;
}

const char* LookupResourceString(UINT id)
{
    if (!g_resources) return nullptr;
    const StringResource* s = FindById(g_resources->strings, g_resources->stringCount, id);
    return s ? s->text : nullptr;
}
