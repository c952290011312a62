// What assistive technology reads from the dialogs: every control's name, each tuner's
// controls as that tuner's group, list entries with their selection, progress values, message
// box texts; and pictures drawn for the display's pixel density.
#include "control_names.h"
#include "modal.h"
#include "panel/info_dlg.h"
#include "qttext.h"
#include "res/resource.h"
#include "sim/module_simulator.h"
#include "support/panel_fixture.h"
#include "support/panel_on_simulator.h"
#include "wnd.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtMath>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- The naming rule, on small templates -----------------------------------------------

using K = ControlKind;

// One example of the naming rule: the controls form a dialog template, and the control at index
// must get expected as its accessible name.
struct NameCase {
    const char* what;
    std::vector<ControlTemplate> controls;
    int index;            // the control named
    const char* expected; // its name
};

// The template points into controls' storage, so it is only valid while that vector lives; here it
// lives for the whole call.
std::string NameIn(const std::vector<ControlTemplate>& controls, int index)
{
    const DialogTemplate dialog{
        1, "t", 200, 200, "f", 8, false, 0, controls.data(), static_cast<int>(controls.size())};
    return ControlAccessibleName(dialog, index);
}

// Each control is given as id, kind, text, x, y, width, height and style; an id of -1 marks a
// control without one, such as a plain label.
TEST(ControlNames, FollowTheTemplateRule)
{
    // In the third case the static listed just before the edit, "Below", stands under it rather
    // than at its left or above, so it is not taken. The edit then falls back to "Near", which
    // ends at x 75, just left of the edit at 80 on the same row.
    const NameCase cases[] = {
        {"the static just before, at the left",
         {{-1, K::Static, "Far label", 0, 10, 30, 8, 0},
          {-1, K::Static, "&Port", 40, 10, 30, 8, 0},
          {5, K::Edit, nullptr, 80, 10, 40, 12, 0}},
         2,
         "Port"},
        {"the static just before wins over a better placed one",
         {{-1, K::Static, "Above", 80, 0, 40, 8, 0},
          {5, K::Edit, nullptr, 80, 10, 40, 12, 0},
          {-1, K::Static, "Left", 10, 10, 60, 8, 0}},
         1,
         "Above"},
        {"the static just before is no label where it stands elsewhere",
         {{-1, K::Static, "Near", 50, 10, 25, 8, 0},
          {-1, K::Static, "Below", 80, 40, 40, 8, 0},
          {5, K::Edit, nullptr, 80, 10, 40, 12, 0}},
         2,
         "Near"},
        {"a label at the left goes before one above",
         {{5, K::Edit, nullptr, 80, 30, 40, 12, 0},
          {-1, K::Static, "Above", 80, 10, 40, 8, 0},
          {-1, K::Static, "Left", 10, 30, 60, 8, 0}},
         0,
         "Left"},
        {"a list takes the text above it",
         {{5, K::ListBox, nullptr, 10, 30, 100, 80, 0}, {-1, K::Static, "Services", 10, 15, 100, 10, 0}},
         0,
         "Services"},
        {"no label: the check box at its left, with the unit after it",
         {{7, K::AutoCheckBox, "&Monitor DLS", 10, 30, 60, 10, 0},
          {5, K::Edit, nullptr, 80, 30, 40, 12, 0},
          {-1, K::Static, "sec", 125, 33, 20, 8, 0}},
         1,
         "Monitor DLS, sec"},
        {"a label and a unit",
         {{-1, K::Static, "Debounce", 10, 30, 60, 8, 0},
          {5, K::Edit, nullptr, 80, 30, 40, 12, 0},
          {-1, K::Static, "sec", 125, 33, 20, 8, 0}},
         1,
         "Debounce, sec"},
        {"a static that labels a control further right is no unit",
         {{-1, K::Static, "From", 0, 30, 25, 8, 0},
          {5, K::Edit, nullptr, 30, 30, 40, 12, 0},
          {-1, K::Static, "To", 75, 30, 20, 8, 0},
          {6, K::Edit, nullptr, 100, 30, 40, 12, 0}},
         1,
         "From"},
        {"labels in another group box are not taken",
         {{-1, K::GroupBox, "One", 0, 0, 100, 100, 0},
          {-1, K::GroupBox, "Two", 100, 0, 100, 100, 0},
          {-1, K::Static, "Outside", 60, 20, 30, 8, 0},
          {5, K::Edit, nullptr, 110, 20, 40, 12, 0},
          {-1, K::Static, "Inside", 110, 5, 60, 8, 0}},
         3,
         "Inside"},
        {"a text above with a control between is that control's",
         {{-1, K::Static, "Services", 10, 15, 100, 10, 0},
          {5, K::ListBox, nullptr, 10, 30, 100, 80, 0},
          {7, K::AutoCheckBox, "Monitor", 10, 120, 40, 10, 0},
          {6, K::Edit, nullptr, 60, 120, 40, 12, 0}},
         3,
         "Monitor"},
        {"a button keeps its text without the mnemonic",
         {{1, K::PushButton, "Save &As", 0, 0, 50, 14, 0}},
         0,
         "Save As"},
        {"a doubled ampersand is one",
         {{-1, K::Static, "R&&D", 0, 10, 30, 8, 0}, {5, K::Edit, nullptr, 40, 10, 40, 12, 0}},
         1,
         "R&D"},
        {"a static without prefix keeps its ampersand",
         {{-1, K::Static, "A&B", 0, 10, 30, 8, SS_NOPREFIX}, {5, K::Edit, nullptr, 40, 10, 40, 12, 0}},
         1,
         "A&B"},
        {"statics, frames and pictures are named by Qt from their own text",
         {{-1, K::Static, "Label", 0, 10, 30, 8, 0}, {-1, K::Static, "Other", 40, 10, 30, 8, 0}},
         1,
         ""},
        {"nothing around it: no name",
         {{5, K::Edit, nullptr, 40, 10, 40, 12, 0}, {-1, K::Static, "Far below", 100, 100, 30, 8, 0}},
         0,
         ""},
    };
    // what is printed when a case fails, so a broken rule names itself.
    for (const NameCase& c : cases) EXPECT_EQ(NameIn(c.controls, c.index), c.expected) << c.what;
}

TEST(ControlNames, TheInnermostFrameHoldsAControl)
{
    const std::vector<ControlTemplate> controls = {
        {-1, K::GroupBox, "Outer", 0, 0, 200, 200, 0},   {5, K::Edit, nullptr, 20, 20, 40, 12, 0},
        {-1, K::GroupBox, "Inner", 10, 50, 100, 100, 0}, {6, K::Edit, nullptr, 20, 60, 40, 12, 0},
        {7, K::Edit, nullptr, 90, 60, 40, 12, 0}, // across the inner frame's edge
        {-1, K::GroupBox, "Twin", 10, 50, 100, 100, 0},  {8, K::Edit, nullptr, 300, 300, 10, 10, 0}};
    const DialogTemplate d{
        1, "t", 400, 400, "f", 8, false, 0, controls.data(), static_cast<int>(controls.size())};
    // Control 3 at (20,60) lies inside Inner (10..110 across, 50..150 down) and inside Twin, the
    // same rectangle, and gets Inner, index 2. Control 4 reaches x 130, past Inner's edge, so it
    // gets Outer. Twin itself is held by Outer, not by the equal Inner. Control 6 at (300,300)
    // lies outside every box and gets -1, as does Outer.
    const int expected[] = {-1, 0, 0, 2, 0, 0, -1};
    for (int i = 0; i < d.controlCount; ++i)
        EXPECT_EQ(EnclosingGroupBox(d, i), expected[i]) << "control " << i;
}

// ---- The program's dialogs through Qt's accessibility interfaces -----------------------

QAccessibleInterface* Accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

std::string Name(QAccessibleInterface* iface)
{
    // Empty for a null interface, so a missing parent or child gives an empty name instead of a
    // crash.
    return iface ? iface->text(QAccessible::Name).toStdString() : "";
}

// The name of the nearest group the control is presented in; empty when there is none.
std::string GroupOf(QAccessibleInterface* iface)
{
    // The search starts at the parent, so a grouping element never counts as its own group; the
    // nearest Grouping going upward wins.
    for (QAccessibleInterface* up = iface ? iface->parent() : nullptr; up; up = up->parent())
        if (up->role() == QAccessible::Grouping) return Name(up);
    return {};
}

void Walk(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit)
{
    // Depth first, with the parent visited before its children. Children that Qt reports as null
    // are skipped. iface itself must not be null.
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i)) Walk(child, visit);
}

bool TakesFocusOrShowsAValue(ControlKind kind)
{
    // Every kind listed here must be reached by the walk in the test below. A kind that Qt
    // presented as neither focusable nor valued would therefore fail that check.
    return kind == K::DefPushButton || kind == K::PushButton || kind == K::Edit || kind == K::ListBox
           || kind == K::AutoCheckBox || kind == K::Progress || kind == K::ComboBox;
}

TEST(DialogAccessibility, EveryControlThatTakesFocusOrShowsAValueHasAName)
{
    const ResourceTable& resources = ProgramResources();
    // The count pins the set of dialogs, so a dialog added or removed fails here first.
    ASSERT_EQ(resources.dialogCount,
              6); // About, panel, port setup, Information, Module Messages, Signal Monitor
    for (int d = 0; d < resources.dialogCount; ++d) {
        const DialogTemplate& t = resources.dialogs[d];
        CDialog dialog(static_cast<UINT>(t.id));
        dialog.CreateDialogWindow(nullptr);
        // Reached from the window, as a screen reader walks it.
        std::set<QWidget*> reached;
        // The walk starts at the dialog window, so a control is reached only if the accessibility
        // tree links it from there, as a screen reader finds it.
        Walk(Accessible(dialog.widget()), [&](QAccessibleInterface* iface) {
            auto* w = qobject_cast<QWidget*>(iface->object());
            const QAccessible::Role role = iface->role();
            // A widget counts when it takes focus or shows a value: it has a value interface, or
            // its role is editable text, list or check box. Windows and objects that are not
            // widgets are left out.
            const bool valued = iface->valueInterface() || role == QAccessible::EditableText
                                || role == QAccessible::List || role == QAccessible::CheckBox;
            if (!w || w->isWindow() || !(iface->state().focusable || valued)) return;
            reached.insert(w);
            EXPECT_FALSE(Name(iface).empty())
                << "dialog " << t.id << ": a " << w->metaObject()->className() << " at "
                << w->mapTo(dialog.widget(), QPoint()).x() << "," << w->mapTo(dialog.widget(), QPoint()).y();
        });
        int controls = 0;
        // A second pass over the template. Each control of a focus or value kind must have been
        // reached by the walk, which shows that the tree hides none of them.
        for (int i = 0; i < t.controlCount; ++i) {
            const ControlTemplate& c = t.controls[i];
            if (!TakesFocusOrShowsAValue(c.kind)) continue;
            ++controls;
            CWnd* control = dialog.GetDlgItem(c.id);
            ASSERT_NE(control, nullptr) << "dialog " << t.id << ", control " << c.id;
            EXPECT_EQ(reached.count(control->widget()), 1u) << "dialog " << t.id << ", control " << c.id;
        }
        // Fails a dialog whose template holds no such control, since the checks above would then
        // pass with nothing tested.
        EXPECT_GT(controls, 0) << "dialog " << t.id;
        // Each dialog is destroyed before the next is built, so lookups by id never meet a control
        // of an earlier dialog.
        dialog.DestroyDialogWindow();
    }
}

TEST(DialogAccessibility, NamesComeFromTheTextsAround)
{
    struct Case {
        int dialog, id;
        const char* name;
    } cases[] = {
        {IDD_TUNERHOST_DIALOG, IDC_SERVICES_1, "Services"},
        {IDD_TUNERHOST_DIALOG, IDC_SERVICES_2, "Services"},
        {IDD_TUNERHOST_DIALOG, IDC_SID_1, "SID"},
        {IDD_TUNERHOST_DIALOG, IDC_SID_2, "SID"},
        {IDD_TUNERHOST_DIALOG, IDC_RF_DEBOUNCE_1, "RF Debounce time, sec"},
        {IDD_TUNERHOST_DIALOG, IDC_RF_DEBOUNCE_2, "RF Debounce time, sec"},
        {IDD_TUNERHOST_DIALOG, IDC_MONITOR_SEC_1, "Monitor DLS, sec"},
        {IDD_TUNERHOST_DIALOG, IDC_MONITOR_SEC_2, "Monitor DLS, sec"},
        {IDD_TUNERHOST_DIALOG, IDC_LOCK_1, "Lock"},
        {IDD_TUNERHOST_DIALOG, IDC_LOG_DLS_2, "Log DLS Data"},
        {IDD_TUNERHOST_DIALOG, IDC_REFRESH_SERVICES, "Refresh Services"},
        {IDD_PORT_SETUP, IDC_PORT_NUMBER, "Enter com port number"},
        {IDD_PORT_SETUP, IDCANCEL, "Cancel"},
        {IDD_INFO, IDC_SYSTEM_VERSION, "Version"},
        {IDD_INFO, IDC_FIRMWARE_1, "Firmware Version"},
        {IDD_INFO, IDC_MODE_2, "Current Mode"},
        {IDD_INFO, IDC_LEVEL_1, "Current Signal Level"},
        {IDD_INFO, IDC_LEVEL_2, "Current Signal Level"},
        {IDD_INFO, IDC_FREQUENCY_2, "Tuned Frequency"},
        {IDD_INFO, IDOK, "EXIT"},
        {IDD_ABOUTBOX, IDOK, "OK"},
    };
    // Names come from the naming rule applied to real templates. "RF Debounce time, sec" joins a
    // label with the unit text after the edit, while buttons keep their own text without the
    // mnemonic.
    for (const Case& c : cases) {
        CDialog dialog(static_cast<UINT>(c.dialog));
        dialog.CreateDialogWindow(nullptr);
        CWnd* control = dialog.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.dialog << "/" << c.id;
        EXPECT_EQ(Name(Accessible(control->widget())), c.name)
            << "dialog " << c.dialog << ", control " << c.id;
        dialog.DestroyDialogWindow();
    }
}

TEST(DialogAccessibility, ControlsInGroupsStayWhereTheTemplatePutsThem)
{
    const ResourceTable& resources = ProgramResources();
    for (int d = 0; d < resources.dialogCount; ++d) {
        const DialogTemplate& t = resources.dialogs[d];
        CDialog dialog(static_cast<UINT>(t.id));
        dialog.CreateDialogWindow(nullptr);
        QWidget* client = nullptr;
        // The client is the last direct child that is not a menu bar. Positions are measured from
        // it, so a menu bar above does not offset them.
        for (QWidget* w : dialog.widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!qobject_cast<QMenuBar*>(w)) client = w;
        ASSERT_NE(client, nullptr);
        // Dialog units as the window's size gives them.
        const double ux = client->width() / static_cast<double>(t.cx);
        const double uy = client->height() / static_cast<double>(t.cy);
        int checked = 0;
        for (int i = 0; i < t.controlCount; ++i) {
            const ControlTemplate& c = t.controls[i];
            // Controls with id -1 cannot be looked up and are skipped. Only x, y and width are
            // compared; height is not.
            CWnd* control = c.id == -1 ? nullptr : dialog.GetDlgItem(c.id);
            if (!control) continue;
            ++checked;
            const QPoint at = control->widget()->mapTo(client, QPoint());
            EXPECT_NEAR(at.x(), c.x * ux, 1.0) << "dialog " << t.id << ", control " << c.id;
            EXPECT_NEAR(at.y(), c.y * uy, 1.0) << "dialog " << t.id << ", control " << c.id;
            EXPECT_NEAR(control->widget()->width(), c.cx * ux, 1.0)
                << "dialog " << t.id << ", control " << c.id;
        }
        EXPECT_GT(checked, 0) << "dialog " << t.id;
        dialog.DestroyDialogWindow();
    }
}

// A group name and the ids it must hold. An empty name means the controls sit in no group.
struct TunerControls {
    const char* group;
    std::vector<int> ids;
};

void ExpectGroups(const CDialog& dialog, const std::vector<TunerControls>& groups)
{
    // The window lists its groups in reading order, as `groups` gives them.
    std::vector<std::string> listed;
    // Groups are listed in the order the depth-first walk meets them, so the tree's order of
    // groups must match the order given.
    Walk(Accessible(dialog.widget()), [&](QAccessibleInterface* iface) {
        if (iface->role() == QAccessible::Grouping) listed.push_back(Name(iface));
    });
    std::vector<std::string> named;
    for (const TunerControls& g : groups)
        if (*g.group) named.push_back(g.group);
    EXPECT_EQ(listed, named);

    for (const TunerControls& g : groups) {
        for (int id : g.ids) {
            CWnd* control = dialog.GetDlgItem(id);
            ASSERT_NE(control, nullptr) << id;
            // GroupOf returns "" for a control outside any group, which matches an entry with an
            // empty name.
            EXPECT_EQ(GroupOf(Accessible(control->widget())), g.group) << "control " << id;
        }
    }
}

TEST(DialogAccessibility, EachTunersControlsAreInThatTunersGroup)
{
    PanelHarness h;
    PtyPeer line;
    // The panel opens line's slave end; no CModuleSimulator answers in this test.
    h.StartOn(line.slavePath());
    ExpectGroups(*h.panel, {{"Tuner 1",
                             {IDC_SERVICES_1, IDC_LOCK_1, IDC_SID_1, IDC_RF_DEBOUNCE_1, IDC_MONITOR_DLS_1,
                              IDC_MONITOR_SEC_1, IDC_LOG_DLS_1}},
                            {"Tuner 2",
                             {IDC_SERVICES_2, IDC_LOCK_2, IDC_SID_2, IDC_RF_DEBOUNCE_2, IDC_MONITOR_DLS_2,
                              IDC_MONITOR_SEC_2, IDC_LOG_DLS_2}},
                            {"", {IDC_REFRESH_SERVICES, IDC_UPLOAD_FROM_TQ5MD, IDC_DOWNLOAD_TO_TQ5MD}}});
    // The group is a child of the window a screen reader walks, and holds the control.
    QAccessibleInterface* lock2 = Accessible(h.panel->GetDlgItem(IDC_LOCK_2)->widget());
    // The group must be the control's direct parent, not just some ancestor, and it must list the
    // control among its children.
    QAccessibleInterface* group = lock2->parent();
    ASSERT_EQ(Name(group), "Tuner 2");
    EXPECT_GE(group->indexOfChild(lock2), 0);

    // The lambda checks the Information dialog that the ID_TUNER_INFORMATION command below opens,
    // then closes it with IDOK; leftOpen then confirms that no dialog stayed open.
    h.op.InDialog([&](CDialog& dialog) {
        ExpectGroups(dialog, {{"System", {IDC_SYSTEM_VERSION}},
                              {"Tuner 1", {IDC_FIRMWARE_1, IDC_MODE_1, IDC_LEVEL_1, IDC_FREQUENCY_1}},
                              {"Tuner 2", {IDC_FIRMWARE_2, IDC_MODE_2, IDC_LEVEL_2, IDC_FREQUENCY_2}},
                              {"", {IDOK}}});
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

// ---- Lists and bars as the module fills them --------------------------------------------

class AccessibleAgainstSimulator : public PanelOnSimulator {};

// A control's interface as a screen reader coming to it gets it. Off screen no assistive
// technology listens, so views report no changes and an interface keeps the item interfaces
// it handed out before; with a listener Qt renews them as the view's model changes.
QAccessibleInterface* FreshAccessible(QObject* object)
{
    // Deleting the cached interface makes Qt build a new one. Its items then reflect the list's
    // current entries, not items handed out before the refresh.
    if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    return QAccessible::queryAccessibleInterface(object);
}

// Each item the list exposes: its name and whether it is selected.
std::vector<std::pair<std::string, bool>> Items(QAccessibleInterface* list)
{
    std::vector<std::pair<std::string, bool>> items;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        items.emplace_back(Name(item), item->state().selected);
    }
    return items;
}

TEST_F(AccessibleAgainstSimulator, ListsExposeTheirServicesAndTheSelection)
{
    const std::vector<CSimService> services = sim.Services();
    // At least three services are needed, since rounds 1 and 2 pick services[1] and services[2] by
    // index.
    ASSERT_GE(services.size(), 3u);
    QAccessibleInterface* list1 = Accessible(h.panel->GetDlgItem(IDC_SERVICES_1)->widget());
    QAccessibleInterface* list2 = Accessible(h.panel->GetDlgItem(IDC_SERVICES_2)->widget());
    ASSERT_EQ(list1->role(), QAccessible::List);
    EXPECT_EQ(list1->childCount(), 0);

    for (int round = 1; round <= 2; ++round) {
        // Tuner 1's stored SID is set before the refresh; once the list arrives, list 1's
        // selection must be that service. The checks below expect list 2 to report no selected
        // item.
        h.panel->settings[0].serviceId = static_cast<int>(services[static_cast<size_t>(round)].sid);
        h.Command(IDC_REFRESH_SERVICES, BN_CLICKED);
        ASSERT_TRUE(h.PumpUntil([&] { return h.Entries(IDC_SERVICES_2).size() == services.size(); }));
        const auto entries = h.Entries(IDC_SERVICES_1);
        const int selected = h.Selection(IDC_SERVICES_1);
        ASSERT_NE(selected, static_cast<int>(LB_ERR)) << "round " << round;
        ASSERT_EQ(entries[static_cast<size_t>(selected)].second,
                  static_cast<int>(services[static_cast<size_t>(round)].sid));

        // Interfaces are renewed after each refresh, since with no listener Qt does not update the
        // items it handed out earlier.
        list1 = FreshAccessible(h.panel->GetDlgItem(IDC_SERVICES_1)->widget());
        list2 = FreshAccessible(h.panel->GetDlgItem(IDC_SERVICES_2)->widget());
        const auto items1 = Items(list1);
        const auto items2 = Items(list2);
        ASSERT_EQ(items1.size(), entries.size()) << "round " << round;
        ASSERT_EQ(items2.size(), entries.size()) << "round " << round;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(items1[i].first, entries[i].first) << "round " << round << ", item " << i;
            EXPECT_EQ(items1[i].second, static_cast<int>(i) == selected)
                << "round " << round << ", item " << i;
            EXPECT_EQ(items2[i].first, entries[i].first) << "round " << round << ", item " << i;
            EXPECT_FALSE(items2[i].second) << "round " << round << ", item " << i;
        }
    }
    // A service found by its name is picked with the keyboard; the list says which one.
    h.panel->GetDlgItem(IDC_SERVICES_2)->SetFocus();
    // Item 0 is selected first, then Down is sent. The check is that a keyboard move updates the
    // selection the tree reports and also tuner 2's stored serviceId.
    h.panel->serviceList[1].SetCurSel(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(h.panel->GetDlgItem(IDC_SERVICES_2)->widget(), &down);
    const auto entries = h.Entries(IDC_SERVICES_2);
    ASSERT_EQ(h.Selection(IDC_SERVICES_2), 1);
    list2 = FreshAccessible(h.panel->GetDlgItem(IDC_SERVICES_2)->widget());
    EXPECT_TRUE(list2->child(1)->state().selected);
    EXPECT_FALSE(list2->child(0)->state().selected);
    EXPECT_EQ(h.panel->settings[1].serviceId, entries[1].second);
}

TEST_F(AccessibleAgainstSimulator, InformationBarsExposeTheLevelsAndTheirRange)
{
    // SetSignal takes the frequency, then the level, so tuner 1 reports level 6 and tuner 2 level
    // 3.
    sim.SetSignal(1, 95000, 6);
    sim.SetSignal(2, 1005, 3);
    h.op.InDialog([&](CDialog& dialog) {
        QAccessibleValueInterface* bar1 =
            Accessible(dialog.GetDlgItem(IDC_LEVEL_1)->widget())->valueInterface();
        QAccessibleValueInterface* bar2 =
            Accessible(dialog.GetDlgItem(IDC_LEVEL_2)->widget())->valueInterface();
        ASSERT_NE(bar1, nullptr);
        ASSERT_NE(bar2, nullptr);
        EXPECT_EQ(bar1->minimumValue().toInt(), 0);
        EXPECT_EQ(bar1->maximumValue().toInt(), 8);
        EXPECT_EQ(bar2->maximumValue().toInt(), 8);
        // The bars fill from the module's answers, so the test waits until both show their values
        // rather than reading them at once.
        EXPECT_TRUE(h.PumpUntil([&] {
            return bar1->currentValue().toInt() == 6 && bar2->currentValue().toInt() == 3;
        })) << bar1->currentValue().toInt()
            << " / " << bar2->currentValue().toInt();
        // Levels the panel learns later show on the dialog's next refresh, clamped to the range.
        const int levels[][2] = {{0, 0}, {5, 5}, {12, 8}, {2, 2}};
        for (const auto& [level, shown] : levels) {
            // status[1] is tuner 2, so bar2 follows each level while bar1 keeps the module's 6.
            h.panel->status[1].signalLevel = level;
            // A WM_TIMER with the refresh timer's id makes the dialog refresh at once instead of
            // waiting for its timer.
            dialog.SendMessage(WM_TIMER, CInfoDlg::kRefreshTimer);
            EXPECT_EQ(bar2->currentValue().toInt(), shown) << "level " << level;
            EXPECT_EQ(bar1->currentValue().toInt(), 6) << "level " << level;
        }
        dialog.OnCommand(IDOK, 0);
    });
    h.Command(ID_TUNER_INFORMATION);
    EXPECT_EQ(h.op.leftOpen, 0);
}

// ---- Message boxes ------------------------------------------------------------------------

TEST(MessageBoxAccessibility, TheBoxExposesItsTextAndButtons)
{
    TempHome home;
    std::vector<std::string> texts;
    bool seen = false;
    // The zero-delay timer fires inside the message box's modal loop. That lets it inspect the box
    // while MessageBox blocks, and then click No to end it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        Walk(Accessible(box), [&](QAccessibleInterface* iface) {
            // Every non-empty name, description and value in the box's tree is gathered, since its
            // texts may be exposed under any of them.
            for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
                if (!iface->text(kind).isEmpty()) texts.push_back(iface->text(kind).toStdString());
        });
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("&No")) button->click();
    });
    const int answer = ModalHost().MessageBox(nullptr, CString("Save Current Project : a.tq5"),
                                              CString("TunerHost"), MB_YESNO | MB_ICONQUESTION);
    // seen shows the timer ran inside the box's loop. An ASSERT in the lambda only returns from
    // the lambda, so it cannot stop the test by itself.
    ASSERT_TRUE(seen);
    EXPECT_EQ(answer, IDNO);
    auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("Save Current Project : a.tq5"));
    EXPECT_TRUE(has("Yes"));
    EXPECT_TRUE(has("No"));
}

// ---- Pictures at display scale ------------------------------------------------------------

TEST(Pictures, AreDrawnForTheDevicePixelRatio)
{
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QPixmap banner = RenderPicture(IDB_BANNER, ratio);
        EXPECT_EQ(banner.devicePixelRatio(), ratio);
        EXPECT_EQ(banner.deviceIndependentSize().toSize(), QSize(505, 77)) << ratio;
        // At ratio 1.5 the 505-wide banner needs qCeil(757.5) = 758 device pixels, so a fractional
        // width is rounded up.
        EXPECT_EQ(banner.width(), qCeil(505 * ratio)) << ratio;
        // The drawing covers the whole device image, not a corner of it.
        const QImage image = banner.toImage();
        // A pixel near the bottom-right corner must be opaque, so the drawing spans the whole
        // device image.
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, image.height() - 2)), 255) << ratio;
    }
    // The same drawing at twice the pixels: a shape's edge is twice as sharp, not stretched.
    const QImage once = RenderPicture(IDR_MAINFRAME, 1.0).toImage();
    const QImage twice = RenderPicture(IDR_MAINFRAME, 2.0).toImage();
    ASSERT_EQ(twice.size(), QSize(64, 64));
    // The picture drawn at ratio 2.0 must differ from the ratio-1.0 image scaled to 64 by 64, so
    // it was drawn at that size, not enlarged.
    EXPECT_NE(twice, once.scaled(64, 64));
    EXPECT_EQ(qAlpha(twice.pixel(1, 1)), 0);     // outside the rounded corner
    EXPECT_EQ(qAlpha(twice.pixel(32, 32)), 255); // the face
    const HICON icon = LoadIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    // Asking the icon for 32 by 32 at ratio 2.0 must give 64 by 64 device pixels, the same size
    // RenderPicture gave above.
    EXPECT_EQ(icon->icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
}

} // namespace
