// Resources the program compiles in: dialog templates, menus, the string table and pictures.
// The program installs its table once at start-up; the layer looks resources up by number.
#pragma once

#include "wintypes.h"

enum class ControlKind {
    DefPushButton,
    PushButton,
    Edit,
    ListBox,
    AutoCheckBox,
    GroupBox,
    Static,
    Picture,
    Progress,
    Icon,
    ComboBox // a drop-down list (CBS_DROPDOWNLIST); cy includes the list that drops down
};

struct ControlTemplate {
    int id; // -1 for controls the program never addresses
    ControlKind kind;
    const char* text; // caption; for pictures and icons unused
    int x, y, cx, cy; // dialog units
    DWORD style;      // kind-specific style bits
    int resource = 0; // picture or icon resource for Picture and Icon
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // dialog units
    const char* fontName;
    int fontPointSize;
    bool minMaxBoxes;
    int menu; // menu resource, 0 for none
    const ControlTemplate* controls;
    int controlCount;
    bool resizable = false; // a sizing frame: the operator may drag it larger (OnSize lays it out)
};

// One entry of a menu resource: depth 0 entries are pop-ups of the menu bar, depth 1 entries
// their items. A null text is a separator.
struct MenuTemplateItem {
    int depth;
    const char* text;
    UINT command;
};

struct MenuTemplate {
    int id;
    const MenuTemplateItem* items;
    int itemCount;
};

struct StringResource {
    UINT id;
    const char* text;
};

// Pictures (an icon, a banner) are drawn by the program at their natural size.
class CPictureCanvas;
using PictureRenderer = void (*)(CPictureCanvas& canvas, int width, int height);
struct PictureResource {
    int id;
    int width, height; // natural size in pixels
    PictureRenderer render;
};

struct ResourceTable {
    const DialogTemplate* dialogs;
    int dialogCount;
    const MenuTemplate* menus;
    int menuCount;
    const StringResource* strings;
    int stringCount;
    const PictureResource* pictures;
    int pictureCount;
};

void InstallResources(const ResourceTable* table);
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
const PictureResource* FindPicture(int id);
const char* LookupResourceString(UINT id);
