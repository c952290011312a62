// Control widgets made from templates, and the messages they answer; the list box's are in
// list_box_widget.cpp.
#include "controls.h"
#include "control_widgets.h"
#include "list_box_widget.h"

#include "paint.h"
#include "paint_surface.h"
#include "qttext.h"
#include "resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextOption>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// An automatic check box toggles between checked and clear when the operator clicks it, also
// after the program showed the third state (Qt's tri-state box would cycle through it).
class AutoCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        const bool check = checkState() != Qt::Checked;
        setTristate(false);
        setCheckState(check ? Qt::Checked : Qt::Unchecked);
    }
};

// A picture or icon control. The picture is drawn for the pixel density of the screen it shows
// on, and again when that changes, so it stays sharp at any display scale.
class PictureWidget : public QLabel {
public:
    PictureWidget(int resource, QWidget* parent)
        : QLabel(parent),
          m_resource(resource)
    {
        setPixmap(RenderPicture(m_resource, qApp->devicePixelRatio()));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Drawn again for another pixel density, and to fit a control smaller than the picture.
        if (!pixmap().isNull()
            && (pixmap().devicePixelRatio() != devicePixelRatioF() || contentsRect().size() != m_room)) {
            m_room = contentsRect().size();
            setPixmap(RenderPicture(m_resource, devicePixelRatioF(), m_room));
        }
        QLabel::paintEvent(event);
    }

private:
    int m_resource;
    QSize m_room;
};

// A static its dialog draws: each paint asks the dialog to draw the whole control. What is
// behind it is never painted first, so redrawing it (a plot moving on every second) repaints
// nothing of the group box or dialog under it.
class OwnerDrawWidget : public QWidget {
public:
    OwnerDrawWidget(int id, std::function<void(DRAWITEMSTRUCT&)> draw, QWidget* parent)
        : QWidget(parent),
          m_id(id),
          m_draw(std::move(draw))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_draw) return;
        QPainter painter(this);
        CDC dc(std::make_unique<CDC::Surface>(&painter));
        DRAWITEMSTRUCT item{ODT_STATIC,      static_cast<UINT>(m_id),      0, ODA_DRAWENTIRE, 0,
                            dc.GetSafeHdc(), RECT{0, 0, width(), height()}};
        m_draw(item);
    }

private:
    int m_id;
    std::function<void(DRAWITEMSTRUCT&)> m_draw;
};

// A static text tall enough for two lines (a line is 8 dialog units): its words wrap, and a
// word longer than a line (a path) is broken where the line ends rather than cut off.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(contentsRect(), text(), option);
    }
};

constexpr const char* kKindProperty = "tq_control";

QPushButton* MakePushButton(const ControlTemplate& c, QWidget* parent, std::function<void(WPARAM)> notify)
{
    auto* button = new QPushButton(ToQt(c.text), parent);
    // Enter is the dialog's business: it presses the focused button or sends IDOK. A default
    // push button is only drawn as one.
    button->setAutoDefault(false);
    button->setDefault(c.kind == ControlKind::DefPushButton);
    const WPARAM id = static_cast<WORD>(c.id);
    QObject::connect(button, &QPushButton::clicked, button,
                     [notify, id] { notify(id | (BN_CLICKED << 16)); });
    return button;
}

} // namespace

QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* parent, std::function<void(WPARAM)> notify,
                             std::function<void(DRAWITEMSTRUCT&)> draw)
{
    QWidget* w = nullptr;
    const WPARAM id = static_cast<WORD>(c.id);
    switch (c.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton: w = MakePushButton(c, parent, notify); break;
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(c.style & ES_READONLY);
        edit->setFrame(true);
        // The operator's changes only: text the program sets raises nothing, so a panel
        // rewriting its edits on every reply pays no notification for it.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [notify, id] { notify(id | (static_cast<WPARAM>(EN_CHANGE) << 16)); });
        w = edit;
        break;
    }
    case ControlKind::ListBox: {
        auto raise = [notify, id](UINT code) { notify(id | (static_cast<WPARAM>(code) << 16)); };
        w = CreateListBoxWidget(c.style, parent, raise);
        break;
    }
    case ControlKind::AutoCheckBox: {
        auto* box = new AutoCheckBox(ToQt(c.text), parent);
        QObject::connect(box, &QCheckBox::clicked, box, [notify, id] { notify(id | (BN_CLICKED << 16)); });
        w = box;
        break;
    }
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(ToQt(c.text), parent);
        if (c.style & BS_CENTER) group->setAlignment(Qt::AlignHCenter);
        w = group;
        break;
    }
    case ControlKind::Static: {
        if ((c.style & SS_TYPEMASK) == SS_OWNERDRAW) {
            w = new OwnerDrawWidget(c.id, std::move(draw), parent);
            break;
        }
        auto* label = c.cy >= 16 ? new WrappingLabel(ToQt(c.text), parent) : new QLabel(ToQt(c.text), parent);
        label->setTextFormat(Qt::PlainText);
        const Qt::Alignment h = (c.style & SS_CENTER)  ? Qt::AlignHCenter
                                : (c.style & SS_RIGHT) ? Qt::AlignRight
                                                       : Qt::AlignLeft;
        label->setAlignment(h | Qt::AlignTop);
        label->setWordWrap(c.cy >= 16);
        w = label;
        break;
    }
    case ControlKind::Picture:
    case ControlKind::Icon: {
        auto* label = new PictureWidget(c.resource, parent);
        label->setAlignment(Qt::AlignCenter);
        if (c.style & SS_SUNKEN) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = label;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        // The operator's choices only, as CB_SETCURSEL raises nothing.
        QObject::connect(combo, &QComboBox::activated, combo,
                         [notify, id] { notify(id | (static_cast<WPARAM>(CBN_SELCHANGE) << 16)); });
        w = combo;
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    w->setProperty(kKindProperty, static_cast<int>(c.kind));
    return w;
}

LRESULT ControlWindowProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const std::optional<LRESULT> answer = ListBoxWindowProc(widget, message, wParam, lParam))
        return *answer;
    if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        const int length = static_cast<int>(edit->text().size());
        switch (message) {
        case EM_GETSEL: {
            const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            const int end = start + static_cast<int>(edit->selectedText().size());
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end));
        }
        case EM_SETSEL: {
            // A start of -1 selects nothing; an end of -1, or past the text, is its end. The
            // caret goes to the end given, which may come before the start.
            const auto start = static_cast<LONG>(wParam);
            if (start < 0) {
                edit->deselect();
                return 0;
            }
            const int from = std::min(static_cast<int>(start), length);
            const int to = lParam < 0 || lParam > length ? length : static_cast<int>(lParam);
            edit->setSelection(from, to - from);
            return 0;
        }
        }
        return 0;
    }
    if (auto* box = dynamic_cast<QCheckBox*>(widget)) {
        switch (message) {
        case BM_GETCHECK:
            return box->checkState() == Qt::Checked            ? BST_CHECKED
                   : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                               : BST_UNCHECKED;
        case BM_SETCHECK:
            box->setTristate(wParam == BST_INDETERMINATE);
            box->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                               : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                             : Qt::Unchecked);
            return 0;
        }
        return 0;
    }
    if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
        switch (message) {
        case CB_ADDSTRING: {
            // Qt chooses the first entry added; the platform's list has no choice until one is made.
            const int chosen = combo->currentIndex();
            combo->addItem(ToQt(lParam ? reinterpret_cast<const char*>(lParam) : ""));
            combo->setCurrentIndex(chosen);
            return combo->count() - 1;
        }
        case CB_RESETCONTENT: combo->clear(); return 0;
        case CB_GETCOUNT: return combo->count();
        case CB_GETCURSEL: return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
        case CB_SETCURSEL: {
            const auto index = static_cast<int>(static_cast<LONG>(wParam));
            if (index < 0 || index >= combo->count()) {
                combo->setCurrentIndex(-1);
                return CB_ERR;
            }
            combo->setCurrentIndex(index);
            return index;
        }
        }
        return 0;
    }
    if (auto* bar = dynamic_cast<QProgressBar*>(widget)) {
        switch (message) {
        case PBM_SETRANGE: {
            const int previous =
                MAKELPARAM(static_cast<WORD>(bar->minimum()), static_cast<WORD>(bar->maximum()));
            bar->setRange(static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))),
                          static_cast<short>(HIWORD(static_cast<WPARAM>(lParam))));
            return previous;
        }
        case PBM_SETPOS: {
            const int previous = bar->value();
            // A position outside the range shows at the nearest end.
            bar->setValue(
                std::clamp(static_cast<int>(static_cast<LONG>(wParam)), bar->minimum(), bar->maximum()));
            return previous;
        }
        case PBM_GETPOS: return bar->value();
        }
        return 0;
    }
    return 0;
}
