// The panel harness over the Qt half.
#include "panel_ui.h"

#include "operator_input.h"
#include "qttext.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void RunEventLoopFor(int ms)
{
    // A local loop that a single-shot timer quits runs posted and timer events for ms and then
    // returns.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void FinishClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

std::string ShownTitle(const CWnd& window) { return window.widget()->windowTitle().toStdString(); }

bool HasFocus(const CWnd& control)
{
    QWidget* w = control.widget();
    // Compares against the focus widget its top-level window records, so the answer does not
    // depend on that window being active.
    return w && w->window()->focusWidget() == w;
}

std::vector<std::string> ShownRows(const CWnd& list)
{
    auto* view = qobject_cast<QAbstractItemView*>(list.widget());
    std::vector<std::string> rows;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows.push_back(view->model()->index(r, 0).data().toString().toStdString());
    return rows;
}

std::string ShownAsUtf8(const std::string& text) { return ToQt(text).toStdString(); }

void PressKey(CWnd& dialog, DialogKey key)
{
    QWidget* focus = dialog.widget()->focusWidget();
    // The key goes to the dialog's focus widget, or to the dialog itself when no widget has focus.
    Key(focus ? focus : dialog.widget(), key == DialogKey::Return ? Qt::Key_Return : Qt::Key_Escape);
}

// close() goes through the close event, so the window's own close handling runs.
void PressCloseBox(CWnd& window) { window.widget()->close(); }
