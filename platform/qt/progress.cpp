// The progress window of long work on the user-interface thread.
#include "progress.h"

#include "qttext.h"
#include "winapp.h"
#include "wnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>

#include <algorithm>

namespace {
// How often the work gives way to the event loop: well under what an operator sees as a freeze.
constexpr qint64 kTurnMs = 25;
constexpr int kSteps = 1000;
} // namespace

struct CProgressWindow::Window {
    void Show();

    CWnd* owner;
    CString text;
    int delayMs;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    std::unique_ptr<QProgressDialog> dialog;

    bool Cancelled() const { return dialog && dialog->wasCanceled(); }
};

CProgressWindow::CProgressWindow(CWnd* owner, const CString& text, int delayMs)
    : m_window(new Window{owner, text, delayMs, {}, 0, nullptr})
{
    m_window->clock.start();
}

CProgressWindow::~CProgressWindow()
{
    if (m_window->dialog) QApplication::restoreOverrideCursor();
}

void CProgressWindow::Window::Show()
{
    dialog = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, kSteps,
                                               owner ? owner->widget() : nullptr);
    // The text may name a file: shown as it is, never as markup.
    auto* label = new QLabel(ToQt(text.str()));
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    // Titled with the program's name, as a message box without a caption is; Qt centres a
    // dialog on the window it belongs to.
    dialog->setWindowTitle(ToQt(AfxGetAppName()));
    // The window takes every input while it is there, so nothing else starts meanwhile.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    dialog->show();
}

BOOL CProgressWindow::Step(double done)
{
    Window& w = *m_window;
    const qint64 now = w.clock.elapsed();
    if (now - w.lastTurn < kTurnMs) return !w.Cancelled();
    if (!w.dialog && now >= w.delayMs) w.Show();
    if (w.dialog) w.dialog->setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * kSteps));
    // Until the window shows, input waits: the work is expected to end before anyone notices.
    QCoreApplication::processEvents(w.dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // The work's next turn is counted from here: however long the events took, the work still
    // gets its turn instead of giving way again after a single piece.
    w.lastTurn = w.clock.elapsed();
    return !w.Cancelled();
}
