// Dialogs built from templates: controls placed in dialog units, the menu bar, keyboard
// handling (Enter, Escape, F1), the close box, the system menu, and the modal run.
#include "dialog.h"

#include "control_names.h"
#include "control_widgets.h"
#include "controls.h"
#include "dialog_units.h"
#include "modal.h"
#include "paint.h"
#include "qttext.h"
#include "resources.h"
#include "winapp.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog* owner, QWidget* parent)
        : QDialog(parent),
          m_owner(owner)
    {
    }

    void Detach() { m_owner = nullptr; }
    void SetClient(QWidget* client, int top)
    {
        m_client = client;
        m_clientTop = top;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_owner) return;
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (plain) return m_owner->PressEnter();
            break;
        case Qt::Key_Escape:
            if (plain) return void(m_owner->OnCommand(IDCANCEL, 0));
            break;
        case Qt::Key_F1:
            if (plain) return m_owner->DeliverHelp();
            break;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // The close box asks; the dialog ends only through EndDialog.
        event->ignore();
        if (m_owner && !m_owner->IsEnded()) m_owner->DeliverClose();
    }

    void reject() override
    {
        if (m_owner && !m_owner->IsEnded()) m_owner->OnCommand(IDCANCEL, 0);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Window managers keep the system menu to themselves, so the dialog offers it here.
        if (!m_owner) return;
        QMenu menu(this);
        menu.addAction(QStringLiteral("&Close"))->setData(SC_CLOSE);
        if (CMenu* system = m_owner->GetSystemMenu(FALSE)) {
            for (const CMenu::Item& item : system->items()) {
                if (item.separator)
                    menu.addSeparator();
                else
                    menu.addAction(ToQt(item.text))->setData(item.id);
            }
        }
        if (QAction* chosen = menu.exec(event->globalPos()))
            if (m_owner) m_owner->DeliverSysCommand(chosen->data().toUInt(), 0);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        if (m_owner) m_owner->DeliverPaint();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        if (!m_client) return;
        m_client->setGeometry(0, m_clientTop, width(), height() - m_clientTop);
        if (m_owner) m_owner->DeliverSize(m_client->width(), m_client->height());
    }

private:
    CDialog* m_owner;
    QPointer<QWidget> m_client;
    int m_clientTop = 0;
};

void BuildMenuBar(QMenuBar* bar, const MenuTemplate& menu, CDialog* owner)
{
    QMenu* popup = nullptr;
    for (int i = 0; i < menu.itemCount; ++i) {
        const MenuTemplateItem& item = menu.items[i];
        if (item.depth == 0) {
            popup = bar->addMenu(ToQt(item.text));
        } else if (popup) {
            if (!item.text) {
                popup->addSeparator();
                continue;
            }
            const UINT id = item.command;
            QObject::connect(popup->addAction(ToQt(item.text)), &QAction::triggered, bar,
                             [owner, id] { owner->OnCommand(id, 0); });
        }
    }
}

// Room for the window manager's frame around a window's inside, known only once a window
// shows: the frame of the window `window` opens over, else the style's title bar and edges.
QSize FrameAllowance(const QWidget* window)
{
    if (const QWidget* over = window->parentWidget(); over && over->window()->isVisible()) {
        const QWidget* top = over->window();
        return top->frameGeometry().size() - top->size();
    }
    const int edge = window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return {2 * edge, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * edge};
}

// The dialog's font: `font`, or when the dialog laid out in it would not fit the work area of
// its screen (a high display scale on a small screen), the largest smaller size in which it
// does. Its controls shrink with their dialog units, so no part of it is out of reach.
void FitFontToScreen(QWidget* window, QMenuBar* bar, const DialogTemplate& t, QFont font)
{
    constexpr qreal kStep = 0.25, kSmallest = 1; // points
    const QScreen* screen = window->screen();
    const QSize room = screen ? screen->availableGeometry().size() - FrameAllowance(window) : QSize();
    for (;;) {
        window->setFont(font);
        const QRect inside = DialogUnits(font).Rect(0, 0, t.cx, t.cy);
        const int menuHeight = bar ? bar->sizeHint().height() : 0;
        const bool fits = inside.width() <= room.width() && inside.height() + menuHeight <= room.height();
        if (!screen || fits || font.pointSizeF() - kStep < kSmallest) return;
        font.setPointSizeF(font.pointSizeF() - kStep);
    }
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_templateId(templateId),
      m_parent(parent)
{
}

CDialog::~CDialog() { DestroyDialogWindow(); }

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_templateId = templateId;
    m_parent = parent;
    CreateDialogWindow(parent ? parent->widget() : nullptr);
    if (!FindDialogTemplate(static_cast<int>(templateId))) {
        DestroyDialogWindow();
        return FALSE;
    }
    InitDialogWindow();
    if (!m_widget) return FALSE; // it ended itself while it started
    m_widget->show();
    return TRUE;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_widget) return FALSE;
    DestroyDialogWindow();
    return TRUE;
}

void CDialog::CreateDialogWindow(QWidget* parent)
{
    DestroyDialogWindow();
    m_ended = false;
    m_result = 0;
    const DialogTemplate* t = FindDialogTemplate(static_cast<int>(m_templateId));
    auto* window = new DialogWindow(this, parent);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t && t->minMaxBoxes) flags |= Qt::WindowMinimizeButtonHint;
    window->setWindowFlags(flags);
    m_widget = window;
    if (!t) return;

    QMenuBar* bar = nullptr;
    if (const MenuTemplate* menu = t->menu ? FindMenuTemplate(t->menu) : nullptr) {
        bar = new QMenuBar(window);
        BuildMenuBar(bar, *menu, this);
    }
    QFont font = window->font();
    font.setPointSize(t->fontPointSize + 1); // reads as the classic 8-point dialog font does
    FitFontToScreen(window, bar, *t, font);
    const DialogUnits units(window->font());
    const int menuHeight = bar ? bar->sizeHint().height() : 0;
    if (bar) bar->setGeometry(0, 0, units.Rect(0, 0, t->cx, 0).width(), menuHeight);
    auto* client = new QWidget(window);
    const QRect clientRect = units.Rect(0, 0, t->cx, t->cy);
    client->setGeometry(0, menuHeight, clientRect.width(), clientRect.height());
    if (t->resizable) {
        window->setMinimumSize(clientRect.width(), clientRect.height() + menuHeight);
        window->resize(window->minimumSize());
    } else
        window->setFixedSize(clientRect.width(), clientRect.height() + menuHeight);
    window->setWindowTitle(ToQt(t->caption));

    auto notify = [this](WPARAM wParam) { OnCommand(wParam, 0); };
    auto draw = [this](DRAWITEMSTRUCT& item) { DeliverDrawItem(item); };
    // A control inside a group box's frame is made the group box's child, so that assistive
    // technology presents it as part of that group ("Tuner 1"). The group boxes are made
    // first; they take no focus, so the tab order stays the template's.
    std::vector<QWidget*> widgets(static_cast<size_t>(t->controlCount), nullptr);
    std::function<QWidget*(int)> create = [&](int i) {
        if (QWidget* made = widgets[static_cast<size_t>(i)]) return made;
        const ControlTemplate& c = t->controls[i];
        const int group = EnclosingGroupBox(*t, i);
        QWidget* parent = group < 0 ? client : create(group);
        QWidget* w = CreateControlWidget(c, parent, notify, draw);
        QRect place = units.Rect(c.x, c.y, c.cx, c.cy);
        // A drop-down list's height in the template includes the list; closed, it is one line.
        if (c.kind == ControlKind::ComboBox)
            place.setHeight(std::min(place.height(), w->sizeHint().height()));
        if (group >= 0) {
            const ControlTemplate& g = t->controls[group];
            place.translate(-units.Rect(g.x, g.y, g.cx, g.cy).topLeft());
        }
        w->setGeometry(place);
        if (const std::string name = ControlAccessibleName(*t, i); !name.empty()) {
            w->setAccessibleName(ToQt(name));
            // A drop-down list's list goes by the same name when it is open.
            if (auto* combo = qobject_cast<QComboBox*>(w)) combo->view()->setAccessibleName(ToQt(name));
        }
        widgets[static_cast<size_t>(i)] = w;
        return w;
    };
    for (int i = 0; i < t->controlCount; ++i)
        if (t->controls[i].kind == ControlKind::GroupBox) create(i);
    std::vector<const ControlTemplate*> frames;
    for (int i = 0; i < t->controlCount; ++i) {
        const ControlTemplate& c = t->controls[i];
        QWidget* w = create(i);
        const bool interactive = c.kind == ControlKind::DefPushButton || c.kind == ControlKind::PushButton
                                 || c.kind == ControlKind::Edit || c.kind == ControlKind::ListBox
                                 || c.kind == ControlKind::AutoCheckBox || c.kind == ControlKind::ComboBox;
        w->setFocusPolicy(interactive && (c.style & WS_TABSTOP) ? Qt::StrongFocus
                          : interactive                         ? Qt::ClickFocus
                                                                : Qt::NoFocus);
        // Labels never take the mouse from the controls they stand over; a frame is behind
        // the controls beside it and holds those inside it.
        if (c.kind == ControlKind::Static) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (c.kind == ControlKind::GroupBox) frames.push_back(&c);
        if (c.id != -1) {
            auto wnd = std::make_unique<CWnd>();
            wnd->Attach(w, c.id);
            m_controls[c.id] = std::move(wnd);
        }
    }
    // Frames go behind everything else, in reading order (top to bottom, left to right): the
    // order in which a screen reader lists the groups.
    std::stable_sort(frames.begin(), frames.end(), [](const ControlTemplate* a, const ControlTemplate* b) {
        return a->y != b->y ? a->y < b->y : a->x < b->x;
    });
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        widgets[static_cast<size_t>(*frame - t->controls)]->lower();
    // A resizable dialog's inside follows its frame, and the dialog lays its controls out.
    if (t->resizable) window->SetClient(client, menuHeight);
}

void CDialog::InitDialogWindow()
{
    if (OnInitDialog()) {
        // The first tab stop takes the focus, as the dialog manager gives it.
        if (QWidget* w = widget()) {
            if (QWidget* first = w->nextInFocusChain(); first && first != w) {
                QWidget* candidate = first;
                do {
                    if (candidate->focusPolicy() & Qt::TabFocus && candidate->isEnabled()) {
                        candidate->setFocus(Qt::TabFocusReason);
                        break;
                    }
                    candidate = candidate->nextInFocusChain();
                } while (candidate != first && candidate != w);
            }
        }
    }
    RunPostedCommands();
}

void CDialog::DestroyDialogWindow()
{
    if (!m_widget) return;
    OnDestroy();
    m_controls.clear();
    auto* window = static_cast<DialogWindow*>(m_widget.data());
    window->Detach();
    m_widget = nullptr;
    m_posted.clear();
    window->hide();
    window->deleteLater();
}

void CDialog::MapDialogRect(CRect* rect) const
{
    QWidget* w = widget();
    if (!w || !rect) return;
    const DialogUnits units(w->font());
    const QRect r = units.Rect(rect->left, rect->top, rect->Width(), rect->Height());
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CDialog::EndDialog(int result)
{
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    if (auto* window = qobject_cast<QDialog*>(m_widget.data())) window->done(result);
}

void CDialog::PostCommand(UINT id)
{
    m_posted.push_back(id);
    if (m_drainScheduled || !m_widget) return;
    m_drainScheduled = true;
    QTimer::singleShot(0, m_widget.data(), [this] { RunPostedCommands(); });
}

void CDialog::PressEnter()
{
    if (QWidget* w = widget())
        if (auto* button = qobject_cast<QPushButton*>(w->focusWidget())) return button->click();
    OnCommand(IDOK, 0);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: return OnCommand(wParam, lParam);
    case WM_CLOSE: OnClose(); return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_SETICON:
        if (QWidget* w = widget(); w && lParam) w->setWindowIcon(reinterpret_cast<HICON>(lParam)->icon);
        return 0;
    }
    return 0;
}
