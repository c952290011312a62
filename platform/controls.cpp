// Control widgets made from templates, and the messages they answer.
#include "controls.h"

#include "qttext.h"
#include "resources.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The list box's entries: text bytes and item data. The model is the source of truth; the
// view only draws it, so inserting a sorted entry costs one search and one row insert.
class ListBoxModel : public QAbstractListModel {
public:
    struct Entry {
        std::string text;
        std::string key; // folded for the case-insensitive order of sorted lists
        LPARAM data = 0;
    };

    explicit ListBoxModel(bool sorted, QObject* parent) : QAbstractListModel(parent), m_sorted(sorted) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Count(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count()) return {};
        return ToQt(m_entries[static_cast<size_t>(index.row())].text);
    }

    int Count() const { return static_cast<int>(m_entries.size()); }

    int Add(const char* text)
    {
        Entry entry{text, Fold(text), 0};
        auto at = m_entries.end();
        if (m_sorted)
            at = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
        const int row = static_cast<int>(at - m_entries.begin());
        beginInsertRows({}, row, row);
        m_entries.insert(at, std::move(entry));
        endInsertRows();
        return row;
    }

    void Reset()
    {
        beginResetModel();
        m_entries.clear();
        endResetModel();
    }

    Entry* At(WPARAM index) { return index < m_entries.size() ? &m_entries[index] : nullptr; }

private:
    static std::string Fold(const char* text)
    {
        std::string key(text);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }

    bool m_sorted;
    std::vector<Entry> m_entries;
};

class ListBoxWidget : public QListView {
public:
    ListBoxWidget(bool sorted, bool notify, QWidget* parent, std::function<void(UINT)> raise)
        : QListView(parent), m_model(new ListBoxModel(sorted, this)), m_raise(std::move(raise)), m_notify(notify)
    {
        setModel(m_model);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true); // keeps layout cheap for long lists
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            if (!m_programmatic) Raise(LBN_SELCHANGE);
        });
    }

    ListBoxModel* model() const { return m_model; }

    int CurSel() const
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        return rows.isEmpty() ? static_cast<int>(LB_ERR) : rows.first().row();
    }

    // Selects without notifying, as a program's selection does; -1 clears it.
    LRESULT SetCurSel(WPARAM index)
    {
        m_programmatic = true;
        LRESULT result = LB_ERR;
        if (index < static_cast<WPARAM>(m_model->Count())) {
            const QModelIndex row = m_model->index(static_cast<int>(index));
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
            scrollTo(row);
            result = static_cast<LRESULT>(index);
        } else {
            selectionModel()->clearSelection();
        }
        m_programmatic = false;
        return result;
    }

    void ResetContent()
    {
        m_programmatic = true;
        m_model->Reset();
        m_programmatic = false;
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QListView::mouseDoubleClickEvent(event);
        Raise(LBN_DBLCLK);
    }

private:
    void Raise(UINT code)
    {
        if (m_notify && m_raise) m_raise(code);
    }

    ListBoxModel* m_model;
    std::function<void(UINT)> m_raise;
    bool m_notify;
    bool m_programmatic = false;
};

constexpr const char* kKindProperty = "tq_control";

QPushButton* MakePushButton(const ControlTemplate& c, QWidget* parent, std::function<void(WPARAM)> notify)
{
    auto* button = new QPushButton(ToQt(c.text), parent);
    // Enter is the dialog's business: it presses the focused button or sends IDOK.
    button->setAutoDefault(false);
    button->setDefault(false);
    const WPARAM id = static_cast<WORD>(c.id);
    QObject::connect(button, &QPushButton::clicked, button, [notify, id] { notify(id | (BN_CLICKED << 16)); });
    return button;
}

} // namespace

QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* parent, std::function<void(WPARAM)> notify)
{
    QWidget* w = nullptr;
    const WPARAM id = static_cast<WORD>(c.id);
    switch (c.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton:
        w = MakePushButton(c, parent, notify);
        break;
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(c.style & ES_READONLY);
        edit->setFrame(true);
        w = edit;
        break;
    }
    case ControlKind::ListBox: {
        auto raise = [notify, id](UINT code) { notify(id | (static_cast<WPARAM>(code) << 16)); };
        w = new ListBoxWidget(c.style & LBS_SORT, c.style & LBS_NOTIFY, parent, raise);
        break;
    }
    case ControlKind::AutoCheckBox: {
        auto* box = new QCheckBox(ToQt(c.text), parent);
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
        auto* label = new QLabel(ToQt(c.text), parent);
        label->setTextFormat(Qt::PlainText);
        const Qt::Alignment h = (c.style & SS_CENTER) ? Qt::AlignHCenter : (c.style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        label->setAlignment(h | Qt::AlignTop);
        w = label;
        break;
    }
    case ControlKind::Picture:
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignCenter);
        if (c.style & SS_SUNKEN) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setPixmap(RenderPicture(c.resource));
        w = label;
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
    if (auto* list = dynamic_cast<ListBoxWidget*>(widget)) {
        ListBoxModel* model = list->model();
        switch (message) {
        case LB_ADDSTRING:
            return model->Add(lParam ? reinterpret_cast<const char*>(lParam) : "");
        case LB_RESETCONTENT:
            list->ResetContent();
            return 0;
        case LB_GETCOUNT:
            return model->Count();
        case LB_GETCURSEL:
            return list->CurSel();
        case LB_SETCURSEL:
            return list->SetCurSel(wParam);
        case LB_GETITEMDATA: {
            const auto* entry = model->At(wParam);
            return entry ? entry->data : LB_ERR;
        }
        case LB_SETITEMDATA: {
            auto* entry = model->At(wParam);
            if (!entry) return LB_ERR;
            entry->data = lParam;
            return 0;
        }
        case LB_GETTEXTLEN: {
            const auto* entry = model->At(wParam);
            return entry ? static_cast<LRESULT>(entry->text.size()) : LB_ERR;
        }
        case LB_GETTEXT: {
            const auto* entry = model->At(wParam);
            if (!entry) return LB_ERR;
            std::memcpy(reinterpret_cast<char*>(lParam), entry->text.c_str(), entry->text.size() + 1);
            return static_cast<LRESULT>(entry->text.size());
        }
        }
        return 0;
    }
    if (auto* box = dynamic_cast<QCheckBox*>(widget)) {
        switch (message) {
        case BM_GETCHECK:
            return box->checkState() == Qt::Checked ? BST_CHECKED
                 : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
        case BM_SETCHECK:
            box->setTristate(wParam == BST_INDETERMINATE);
            box->setCheckState(wParam == BST_CHECKED ? Qt::Checked
                               : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
            return 0;
        }
        return 0;
    }
    if (auto* bar = dynamic_cast<QProgressBar*>(widget)) {
        switch (message) {
        case PBM_SETRANGE: {
            const int previous = MAKELPARAM(static_cast<WORD>(bar->minimum()), static_cast<WORD>(bar->maximum()));
            bar->setRange(static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))),
                          static_cast<short>(HIWORD(static_cast<WPARAM>(lParam))));
            return previous;
        }
        case PBM_SETPOS: {
            const int previous = bar->value();
            // A position outside the range shows at the nearest end.
            bar->setValue(std::clamp(static_cast<int>(static_cast<LONG>(wParam)), bar->minimum(), bar->maximum()));
            return previous;
        }
        case PBM_GETPOS:
            return bar->value();
        }
        return 0;
    }
    return 0;
}

int CListBox::GetText(int index, CString& text)
{
    const LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR) {
        text.Empty();
        return static_cast<int>(LB_ERR);
    }
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(length));
    text = CString(std::move(buffer));
    return static_cast<int>(length);
}
