// Access keys: no two items of one menu level and no two controls of one dialog share one, in
// every menu and dialog template the program compiles in (both builds use the same tables).
#include "res/resource.h"
#include "resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The access key of a caption, folded to lower case: the character after a single '&' ("&&"
// shows one '&'); 0 for none.
char AccessKey(const char* text)
{
    for (const char* p = text; p && *p; ++p) {
        if (*p != '&') continue;
        ++p;
        if (*p == '\0') return 0;
        if (*p != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return 0;
}

// Each pair of captions of one group that share a key, as "'m': "&Module" and "Signal &Monitor"".
std::vector<std::string> Clashes(const std::string& where, const std::vector<const char*>& captions)
{
    std::vector<std::string> found;
    std::map<char, const char*> first;
    for (const char* caption : captions) {
        const char key = AccessKey(caption);
        if (!key) continue;
        if (const auto [at, added] = first.emplace(key, caption); !added)
            found.push_back(where + ": '" + key + "' in \"" + at->second + "\" and \"" + caption + "\"");
    }
    return found;
}

// A menu's levels: the bar, then each pop-up with the items under it.
std::vector<std::string> MenuClashes(const MenuTemplate& menu)
{
    std::map<std::pair<int, int>, std::vector<const char*>> levels; // (depth, parent item) -> captions
    std::map<int, int> lastAt;                                      // depth -> its latest item
    for (int i = 0; i < menu.itemCount; ++i) {
        const MenuTemplateItem& item = menu.items[i];
        const int parent = item.depth == 0 ? -1 : lastAt[item.depth - 1];
        levels[{item.depth, parent}].push_back(item.text);
        lastAt[item.depth] = i;
    }
    std::vector<std::string> found;
    for (const auto& [level, captions] : levels) {
        const std::string where =
            "menu " + std::to_string(menu.id) + ", "
            + (level.second < 0 ? std::string("menu bar")
                                : "pop-up \"" + std::string(menu.items[level.second].text) + "\"");
        for (std::string& clash : Clashes(where, captions)) found.push_back(std::move(clash));
    }
    return found;
}

// The captions a dialog shows with their access keys: buttons, check boxes, group boxes and
// static texts that take '&' as a prefix. An edit's or a list's text is content, not a caption.
std::vector<std::string> DialogClashes(const DialogTemplate& dialog)
{
    std::vector<const char*> captions;
    for (int i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& c = dialog.controls[i];
        switch (c.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton:
        case ControlKind::AutoCheckBox:
        case ControlKind::GroupBox: captions.push_back(c.text); break;
        case ControlKind::Static:
            if (!(c.style & SS_NOPREFIX)) captions.push_back(c.text);
            break;
        default: break;
        }
    }
    return Clashes("dialog " + std::to_string(dialog.id), captions);
}

TEST(AccessKeys, AreTheLetterAfterASingleAmpersand)
{
    const struct {
        const char* caption;
        char key;
    } cases[] = {
        {"&Save", 's'},   {"Save &As", 'a'}, {"R&&D", 0}, {"R&&D &Tools", 't'}, {"&&&X", 'x'},
        {"Trailing&", 0}, {"No key", 0},     {"", 0},     {nullptr, 0},         {"&1 Tuner", '1'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessKey(c.caption), c.key) << '"' << (c.caption ? c.caption : "(null)") << '"';
}

TEST(AccessKeys, ClashesAreFoundPerMenuLevelAndPerDialog)
{
    // Open in two pop-ups is no clash; File and Format on the bar, Messages and Monitor in one
    // pop-up are, whatever the case.
    constexpr MenuTemplateItem kItems[] = {
        {0, "&File", 0},   {1, "&Open", 1}, {1, nullptr, 0},   {1, "&Messages", 2}, {1, "&monitor", 3},
        {0, "F&ormat", 0}, {1, "&Open", 4}, {0, "&Format", 0}, {1, "R&&D", 5},      {1, "&Dial", 6},
    };
    const MenuTemplate menu = {7, kItems, static_cast<int>(std::size(kItems))};
    EXPECT_EQ(MenuClashes(menu), (std::vector<std::string>{
                                     "menu 7, menu bar: 'f' in \"&File\" and \"&Format\"",
                                     "menu 7, pop-up \"&File\": 'm' in \"&Messages\" and \"&monitor\"",
                                 }));

    // A static text shown as it is (no prefix) has no key; '&&' is an ampersand.
    constexpr ControlTemplate kControls[] = {
        {1, ControlKind::PushButton, "&Pause", 0, 0, 10, 10, 0},
        {2, ControlKind::Static, "&Pause", 0, 0, 10, 10, SS_NOPREFIX},
        {3, ControlKind::Static, "&&Pause", 0, 0, 10, 10, 0},
        {4, ControlKind::Edit, "&Pause", 0, 0, 10, 10, 0},
        {5, ControlKind::AutoCheckBox, "&pace", 0, 0, 10, 10, 0},
        {6, ControlKind::GroupBox, "&Save", 0, 0, 10, 10, 0},
        {7, ControlKind::Static, "Sa&ve", 0, 0, 10, 10, 0},
        {8, ControlKind::DefPushButton, "&Save", 0, 0, 10, 10, 0},
    };
    const DialogTemplate dialog = {9, "Test", 100, 100,       "MS Sans Serif",
                                   8, false,  0,   kControls, static_cast<int>(std::size(kControls))};
    EXPECT_EQ(DialogClashes(dialog), (std::vector<std::string>{
                                         "dialog 9: 'p' in \"&Pause\" and \"&pace\"",
                                         "dialog 9: 's' in \"&Save\" and \"&Save\"",
                                     }));
}

TEST(AccessKeys, NoMenuLevelOrDialogOfTheProgramSharesOne)
{
    const ResourceTable& resources = ProgramResources();
    ASSERT_GT(resources.menuCount, 0);
    ASSERT_GT(resources.dialogCount, 0);
    std::vector<std::string> clashes;
    for (int m = 0; m < resources.menuCount; ++m)
        for (std::string& clash : MenuClashes(resources.menus[m])) clashes.push_back(std::move(clash));
    for (int d = 0; d < resources.dialogCount; ++d)
        for (std::string& clash : DialogClashes(resources.dialogs[d])) clashes.push_back(std::move(clash));
    EXPECT_EQ(clashes, std::vector<std::string>{});
}

} // namespace
