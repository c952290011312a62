// The progress window of long work on the user-interface thread.
#include "progress.h"

#include "qttext.h"
#include "wnd.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>

#include <algorithm>

namespace {
// How often the work gives way to the event loop: well under what an operator sees as a freeze.
constexpr qint64 kTurnMs = 25;
constexpr int kSteps = 1000;
} // namespace

CProgressWindow::CProgressWindow(CWnd* owner, const CString& text, int delayMs)
    : m_owner(owner),
      m_text(text),
      m_delayMs(delayMs)
{
    m_clock.start();
}

CProgressWindow::~CProgressWindow()
{
    if (m_window) QApplication::restoreOverrideCursor();
}

void CProgressWindow::Show()
{
    m_window = std::make_unique<QProgressDialog>(ToQt(m_text.str()), QStringLiteral("Cancel"), 0, kSteps,
                                                 m_owner ? m_owner->widget() : nullptr);
    // The window takes every input while it is there, so nothing else starts meanwhile.
    // The text may name a file: shown as it is, never as markup.
    auto* label = new QLabel(ToQt(m_text.str()));
    label->setTextFormat(Qt::PlainText);
    m_window->setLabel(label);
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setMinimumDuration(0);
    m_window->setAutoClose(false);
    m_window->setAutoReset(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_window->show();
}

BOOL CProgressWindow::Step(double done)
{
    const qint64 now = m_clock.elapsed();
    if (now - m_lastTurn < kTurnMs) return !m_window || !m_window->wasCanceled();
    m_lastTurn = now;
    if (!m_window && now >= m_delayMs) Show();
    if (m_window) m_window->setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * kSteps));
    // Until the window shows, input waits: the work is expected to end before anyone notices.
    QCoreApplication::processEvents(m_window ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !m_window || !m_window->wasCanceled();
}
