// Windows and controls over Qt widgets: text, messages, timers, the system menu.
#include "wnd.h"

#include "control_widgets.h"
#include "controls.h"
#include "ddx.h"
#include "modal.h"
#include "paint.h"
#include "qttext.h"
#include "winapp.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <unistd.h>

HICON LoadIcon(int id)
{
    // Icons live as long as the program, as loaded resources do.
    static std::map<int, HICON__> cache;
    auto found = cache.find(id);
    if (found == cache.end()) {
        const QPixmap pixmap = RenderPicture(id);
        if (pixmap.isNull()) return nullptr;
        // A drawing for doubled pixels too, for title bars and task lists at display scale 2.
        QIcon icon(pixmap);
        icon.addPixmap(RenderPicture(id, 2.0));
        found = cache.emplace(id, HICON__{icon}).first;
    }
    return &found->second;
}

int GetSystemMetrics(int index)
{
    if (index == SM_CXICON || index == SM_CYICON) return 32;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    // The screen's size in the program's pixels, as windows are sized.
    if (index == SM_CXSCREEN) return screen->availableGeometry().width();
    if (index == SM_CYSCREEN) return screen->availableGeometry().height();
    return 0;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text)
{
    m_items.push_back({(flags & MF_SEPARATOR) != 0, static_cast<UINT>(id), CString(text)});
    return TRUE;
}

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget, int id)
{
    m_widget = widget;
    m_id = id;
}

void CWnd::SetAccessibleName(LPCSTR name)
{
    if (QWidget* w = widget()) w->setAccessibleName(ToQt(name));
}

namespace {
int deferDepth = 0;
// One entry per edit, its newest text as the program gave it (converted when it lands).
std::vector<std::pair<QPointer<QLineEdit>, CString>> deferredTexts;

CString* DeferredText(QLineEdit* edit)
{
    for (auto& [target, text] : deferredTexts)
        if (target == edit) return &text;
    return nullptr;
}

// The bytes the program gave a window, kept beside the text Qt shows for them, so that
// reading the text back gives those bytes also when they are not UTF-8.
constexpr const char* kBytesProperty = "tq_bytes";
constexpr const char* kShownProperty = "tq_shown";

QString Shown(QWidget* w, const CString& text)
{
    const QString shown = ToQt(text.str());
    w->setProperty(kBytesProperty, QByteArray(text.str().data(), static_cast<qsizetype>(text.str().size())));
    w->setProperty(kShownProperty, shown);
    return shown;
}

CString Given(const QWidget* w, const QString& shown)
{
    if (w->property(kShownProperty).toString() != shown) return FromQt(shown);
    const QByteArray bytes = w->property(kBytesProperty).toByteArray();
    return CString(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}
} // namespace

CDeferredEditText::CDeferredEditText() { ++deferDepth; }

CDeferredEditText::~CDeferredEditText()
{
    if (--deferDepth > 0) return;
    for (auto& [edit, text] : deferredTexts)
        if (edit) edit->setText(Shown(edit, text));
    deferredTexts.clear();
}

namespace {

constexpr const char* kStatusBarProperty = "tq_status_bar";

// A status bar as assistive technology sees it: named by what it shows. A label without an
// accessible name of its own announces each new text as a change of name.
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::StatusBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* StatusBarFactory(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kStatusBarProperty).toBool()) return new StatusBarAccessible(w);
    return nullptr;
}

} // namespace

void CWnd::SetWindowText(LPCSTR text)
{
    QWidget* w = widget();
    if (!w) return;
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && deferDepth > 0) {
        if (CString* pending = DeferredText(edit))
            *pending = text;
        else
            deferredTexts.emplace_back(edit, CString(text));
        return;
    }
    const QString t = Shown(w, CString(text));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(t);
    else if (w->isWindow()) {
        w->setWindowTitle(QString(t).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
        w->setProperty(kShownProperty, w->windowTitle());
    } else {
        // A control that shows no text of its own (one its dialog draws) is known by it.
        w->setAccessibleName(t);
        w->update();
    }
}

void CWnd::GetWindowText(CString& text) const
{
    QWidget* w = widget();
    if (!w)
        text.Empty();
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const CString* pending = DeferredText(edit);
        text = pending ? *pending : Given(edit, edit->text());
    } else if (auto* label = qobject_cast<QLabel*>(w))
        text = Given(label, label->text());
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = Given(button, button->text());
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        text = Given(group, group->title());
    else if (w->isWindow())
        text = Given(w, w->windowTitle());
    else
        text = Given(w, w->accessibleName());
}

CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

void CWnd::SetFocus()
{
    if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
}

void CWnd::ShowWindow(int command)
{
    if (QWidget* w = widget()) w->setVisible(command != SW_HIDE);
}

BOOL CWnd::BringWindowToTop()
{
    QWidget* w = widget();
    if (!w) return FALSE;
    w->show();
    w->raise();
    w->activateWindow();
    return TRUE;
}

void CWnd::Invalidate(BOOL)
{
    if (QWidget* w = widget()) w->update();
}

namespace {
struct WinEventHook {
    DWORD eventMin, eventMax;
    WINEVENTPROC proc;
};
std::map<HWINEVENTHOOK, WinEventHook> winEventHooks;
std::uintptr_t lastWinEventHook = 0;
} // namespace

HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, WINEVENTPROC proc)
{
    if (!proc || eventMin > eventMax) return nullptr;
    const auto hook = reinterpret_cast<HWINEVENTHOOK>(++lastWinEventHook);
    winEventHooks[hook] = {eventMin, eventMax, proc};
    return hook;
}

BOOL UnhookWinEvent(HWINEVENTHOOK hook) { return winEventHooks.erase(hook) ? TRUE : FALSE; }

void CWnd::NotifyWinEvent(DWORD event, LONG idObjectType, LONG idObject)
{
    QWidget* w = widget();
    if (!w) return;
    const auto now = static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch());
    for (const auto& [hook, entry] : std::map(winEventHooks))
        if (event >= entry.eventMin && event <= entry.eventMax)
            entry.proc(hook, event, this, idObjectType, idObject, static_cast<DWORD>(gettid()), now);
    if (event != EVENT_OBJECT_LIVEREGIONCHANGED) return;
    // Qt's nearest to a live region: an alert, which screen readers speak as it comes.
    QAccessibleEvent alert(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = widget();
    if (!w) return FALSE;
    const BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable);
    return wasDisabled;
}

void CWnd::ExposeAsStatusBar(LPCSTR description)
{
    QWidget* w = widget();
    if (!w) return;
    static const bool installed = (QAccessible::installFactory(StatusBarFactory), true);
    (void)installed;
    w->setProperty(kStatusBarProperty, true);
    w->setFocusPolicy(Qt::NoFocus);
    w->setAccessibleDescription(ToQt(description));
}

namespace {
// A shown window the program made larger is moved back within its screen's work area, as far
// as its size allows.
void KeepOnScreen(QWidget* w)
{
    const QScreen* screen = w->isWindow() && w->isVisible() ? w->screen() : nullptr;
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = w->frameGeometry();
    const int x = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
    const int y = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top()) w->move(x, y);
}
} // namespace

BOOL CWnd::SetWindowPos(const CWnd* /*insertAfter: stacking is the window manager's*/, int x, int y, int cx,
                        int cy, UINT flags)
{
    QWidget* w = widget();
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // Dialogs keep a fixed size, so the operator cannot drag them out of their layout; a
        // resizable one may be made smaller than its template by the program, which knows
        // its layout.
        if (w->minimumSize() == w->maximumSize()) {
            w->setFixedSize(cx, cy);
        } else {
            w->setMinimumSize(w->minimumSize().boundedTo(QSize(cx, cy)));
            w->resize(cx, cy);
        }
        KeepOnScreen(w);
    }
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = widget();
    if (!w) return (message >= LB_ADDSTRING && message <= LB_SETITEMDATA) ? LB_ERR : 0;
    return ControlWindowProc(w, message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL)
{
    if (!widget() || !widget()->isWindow()) return nullptr;
    if (!m_systemMenu) m_systemMenu = std::make_unique<CMenu>();
    return m_systemMenu.get();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*)
{
    QWidget* w = widget();
    if (!w) return 0;
    const QString name = QStringLiteral("tq_timer_%1").arg(id);
    auto* timer = w->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(w); // ends with the window
        timer->setObjectName(name);
        QObject::connect(timer, &QTimer::timeout, w, [this, id] { DeliverTimer(id); });
    }
    timer->start(static_cast<int>(elapseMs));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    QWidget* w = widget();
    auto* timer = w ? w->findChild<QTimer*>(QStringLiteral("tq_timer_%1").arg(id), Qt::FindDirectChildrenOnly)
                    : nullptr;
    if (!timer) return FALSE;
    delete timer;
    return TRUE;
}

BOOL CWnd::IsIconic() const { return widget() && widget()->isMinimized(); }

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = {};
    if (QWidget* w = widget()) {
        rect->right = w->width();
        rect->bottom = w->height();
    }
}

void CWnd::OnSysCommand(UINT id, LPARAM)
{
    if ((id & 0xFFF0) == SC_CLOSE) OnClose();
}

void CWnd::OnClose() {}
