// Resources the program compiles in: dialog templates, menus, the string table and pictures.
// The program installs its table once at start-up; the layer looks resources up by number.
#pragma once

#include "wintypes.h"

// Window styles (only those templates use).
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
// The parent draws the static (WM_DRAWITEM, CWnd::OnDrawItem); its window text is what it
// tells assistive technology.
constexpr DWORD SS_OWNERDRAW = 0x000D;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_SUNKEN = 0x1000;
constexpr DWORD BS_CENTER = 0x0300;
constexpr DWORD PBS_SMOOTH = 0x0001;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;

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
class QPainter;
using PictureRenderer = void (*)(QPainter& painter, int width, int height);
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
