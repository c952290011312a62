// The panel and every dialog of the program on a small screen at a high scale: run at display
// scale 2 on a 1600 by 1000 screen (CTest sets QT_SCALE_FACTOR and the offscreen platform's
// screen), where the panel laid out in its template's font would be larger than the screen.
// Each window lies within the screen's work area, whole; a dialog that fits as its template
// has it keeps the template's font.
#include "res/resource.h"
#include "resources.h"
#include "support/panel_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string Shown(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ","
           + std::to_string(r.y());
}

// The window's frame within the work area, and each of its controls within the window.
void ExpectWhollyOnScreen(const QWidget* window, const std::string& name)
{
    const QRect work = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(work.contains(frame)) << name << ": " << Shown(frame) << " in " << Shown(work);
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isVisibleTo(window)) continue;
        const QRect placed(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(window->rect().contains(placed))
            << name << ": a " << child->metaObject()->className() << " at " << Shown(placed) << " outside "
            << Shown(window->rect());
    }
}

TEST(ScreenFit, TheSuiteRunsOnASmallScreenAtScaleTwo)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->devicePixelRatio(), 2.0);
    EXPECT_EQ(screen->geometry().size() * 2, QSize(1600, 1000)) << "a screen of 1600 by 1000 device pixels";
}

TEST(ScreenFit, ThePanelAndEveryDialogLieWithinTheWorkArea)
{
    PanelHarness h;
    PtyPeer line;
    h.StartOn(line.slavePath());
    h.panel->ShowWindow(SW_SHOW);
    h.Pump(100);
    QWidget* panel = h.panel->widget();
    const DialogTemplate* panelTemplate = FindDialogTemplate(IDD_TUNERHOST_DIALOG);
    ASSERT_NE(panelTemplate, nullptr);
    // Laid out in its template's font the panel would not fit: it is shown in a smaller one.
    EXPECT_LT(panel->font().pointSizeF(), panelTemplate->fontPointSize + 1);
    ExpectWhollyOnScreen(panel, "the panel");

    const ResourceTable& resources = ProgramResources();
    for (int i = 0; i < resources.dialogCount; ++i) {
        const DialogTemplate& t = resources.dialogs[i];
        if (t.id == IDD_TUNERHOST_DIALOG) continue;
        CDialog dialog(static_cast<UINT>(t.id), h.panel.get());
        ASSERT_TRUE(dialog.Create(static_cast<UINT>(t.id), h.panel.get())) << t.caption;
        h.Pump(50);
        ExpectWhollyOnScreen(dialog.widget(), t.caption);
        // A dialog that fits as its template has it keeps the template's font.
        if (t.id == IDD_ABOUTBOX) {
            EXPECT_EQ(dialog.widget()->font().pointSizeF(), t.fontPointSize + 1);
        }
        dialog.DestroyWindow();
    }
}

} // namespace
