// Control widgets made from templates, and the messages they answer.
#include "controls.h"

#include "qttext.h"
#include "resources.h"

#include <QAbstractListModel>
#include <QApplication>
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

// One list box row: the shown text, its sort key, and the value LB_SETITEMDATA stores (0 until
// set).
struct ListEntry {
    std::string text;
    std::string key; // folded for the case-insensitive order of sorted lists
    LPARAM data = 0;
};

// A list box's entries in blocks of a few hundred, so that adding an entry in the middle of
// a long list moves one block's worth of entries rather than the whole list.
class EntryStore {
public:
    size_t size() const { return m_size; }

    // Returns null for rows at or past the end; the walk relies on that check to stop inside the
    // last block. Example with blocks of 256 and 300 rows: At(10) leaves the cache at block 0,
    // then At(280) steps once to block 1 (start 256) and returns its entry 24.
    ListEntry* At(size_t row)
    {
        if (row >= m_size) return nullptr;
        // Walks on from the last block looked at: sequential access costs nothing extra.
        if (row < m_cacheStart) m_cacheBlock = 0, m_cacheStart = 0;
        while (row >= m_cacheStart + m_blocks[m_cacheBlock].size()) m_cacheStart += m_blocks[m_cacheBlock++].size();
        return &m_blocks[m_cacheBlock][row - m_cacheStart];
    }

    // Where an entry goes: after every entry whose key is not greater, or at the end.
    struct Slot {
        size_t block = 0;
        size_t offset = 0;
        size_t row = 0;
    };
    // Unsorted lists always append. For sorted ones, partition_point finds the first block whose
    // last key is greater than the new key, and upper_bound places the entry after equal keys, so
    // equal keys keep their order of adding. Example: blocks [a, c] and [e, g], key d: block 0
    // ends in c, so block 1 is chosen, offset 0, row 0 + 2 = 2. If no block ends in a greater key,
    // the end slot is used.
    Slot Find(const std::string& key, bool sorted)
    {
        // Makes sure a last block exists to append to, also right after Clear.
        if (m_blocks.empty()) m_blocks.emplace_back();
        Slot slot{m_blocks.size() - 1, m_blocks.back().size(), m_size};
        if (!sorted) return slot;
        const auto first = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                                [&](const std::vector<ListEntry>& b) { return b.empty() || !(key < b.back().key); });
        if (first == m_blocks.end()) return slot;
        slot.block = static_cast<size_t>(first - m_blocks.begin());
        const auto at = std::upper_bound(first->begin(), first->end(), key,
                                         [](const std::string& k, const ListEntry& e) { return k < e.key; });
        slot.offset = static_cast<size_t>(at - first->begin());
        slot.row = slot.offset;
        for (size_t i = 0; i < slot.block; ++i) slot.row += m_blocks[i].size();
        return slot;
    }

    void Put(const Slot& slot, ListEntry entry)
    {
        std::vector<ListEntry>& b = m_blocks[slot.block];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(slot.offset), std::move(entry));
        ++m_size;
        // A block past 512 entries is split: its first 256 stay and the rest move to a new block
        // right after it. A block of 513 becomes 256 and 257, so inserts shift at most one block.
        if (b.size() > 2 * kBlock) {
            std::vector<ListEntry> upper(std::make_move_iterator(b.begin() + kBlock), std::make_move_iterator(b.end()));
            b.resize(kBlock);
            m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(slot.block) + 1, std::move(upper));
        }
        // An insert may shift rows in or after the cached block, so the walk restarts from row 0.
        m_cacheBlock = 0;
        m_cacheStart = 0;
    }

    void Clear()
    {
        m_blocks.clear();
        m_size = 0;
        m_cacheBlock = 0;
        m_cacheStart = 0;
    }

private:
    static constexpr size_t kBlock = 256;
    std::vector<std::vector<ListEntry>> m_blocks;
    size_t m_size = 0;
    size_t m_cacheBlock = 0;
    size_t m_cacheStart = 0;
};

// The list box's entries as a Qt model: the store is the source of truth, the view draws it.
class ListBoxModel : public QAbstractListModel {
public:
    explicit ListBoxModel(bool sorted, QObject* parent) : QAbstractListModel(parent), m_sorted(sorted) {}

    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Count(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const ListEntry* entry = m_entries.At(static_cast<size_t>(index.row()));
        return entry ? ToQt(entry->text) : QVariant();
    }

    int Count() const { return static_cast<int>(m_entries.size()); }

    // Returns the row the entry landed on; beginInsertRows is given that row before the store
    // changes, as Qt requires.
    int Add(const char* text)
    {
        ListEntry entry{text, Fold(text), 0};
        const EntryStore::Slot slot = m_entries.Find(entry.key, m_sorted);
        const int row = static_cast<int>(slot.row);
        beginInsertRows({}, row, row);
        m_entries.Put(slot, std::move(entry));
        endInsertRows();
        return row;
    }

    void Reset()
    {
        beginResetModel();
        m_entries.Clear();
        endResetModel();
    }

    ListEntry* At(WPARAM index) { return m_entries.At(index); }

private:
    // Lowercases only ASCII A to Z; other bytes stay, and keys then compare byte by byte.
    static std::string Fold(const char* text)
    {
        std::string key(text);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }

    bool m_sorted;
    // mutable because At, which data() calls in a const method, moves the store's lookup cache.
    mutable EntryStore m_entries;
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
        // Only a user's change raises LBN_SELCHANGE; SetCurSel and ResetContent set m_programmatic
        // around their own changes.
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            if (!m_programmatic) Raise(LBN_SELCHANGE);
        });
    }

    ListBoxModel* model() const { return m_model; }

    int CurSel() const
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        // LB_ERR when no row is selected.
        return rows.isEmpty() ? static_cast<int>(LB_ERR) : rows.first().row();
    }

    // Selects without notifying, as a program's selection does; -1 clears it.
    LRESULT SetCurSel(WPARAM index)
    {
        m_programmatic = true;
        LRESULT result = LB_ERR;
        // WPARAM is unsigned, so -1 arrives as a huge index and, like any index past the end,
        // clears the selection and returns LB_ERR.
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
        // Raised after the base class has handled the click.
        Raise(LBN_DBLCLK);
    }

private:
    void Raise(UINT code)
    {
        // Only controls whose template had LBS_NOTIFY report to the dialog.
        if (m_notify && m_raise) m_raise(code);
    }

    ListBoxModel* m_model;
    std::function<void(UINT)> m_raise;
    bool m_notify;
    bool m_programmatic = false;
};

// A picture or icon control. The picture is drawn for the pixel density of the screen it shows
// on, and again when that changes, so it stays sharp at any display scale.
class PictureWidget : public QLabel {
public:
    PictureWidget(int resource, QWidget* parent) : QLabel(parent), m_resource(resource)
    {
        // First drawn at the application's pixel ratio; paintEvent redraws it if the widget's own
        // screen has a different ratio.
        setPixmap(RenderPicture(m_resource, qApp->devicePixelRatio()));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Comparing the pixmap's ratio with the widget's catches a move to a screen of another
        // density before the label paints.
        if (!pixmap().isNull() && pixmap().devicePixelRatio() != devicePixelRatioF())
            setPixmap(RenderPicture(m_resource, devicePixelRatioF()));
        QLabel::paintEvent(event);
    }

private:
    int m_resource;
};

constexpr const char* kKindProperty = "tq_control";

QPushButton* MakePushButton(const ControlTemplate& c, QWidget* parent, std::function<void(WPARAM)> notify)
{
    auto* button = new QPushButton(ToQt(c.text), parent);
    // Enter is the dialog's business: it presses the focused button or sends IDOK.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Only the low 16 bits of the id are kept, since the notify value packs the id in the low
    // word.
    const WPARAM id = static_cast<WORD>(c.id);
    // The notify value puts the control id in the low word and the notification code in the high
    // word.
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
        // Read-only when the template has ES_READONLY.
        edit->setReadOnly(c.style & ES_READONLY);
        edit->setFrame(true);
        w = edit;
        break;
    }
    case ControlKind::ListBox: {
        // Same packing as a button click: id in the low word, the list box code in the high word.
        auto raise = [notify, id](UINT code) { notify(id | (static_cast<WPARAM>(code) << 16)); };
        // Sorting and notifications come from the template's LBS_SORT and LBS_NOTIFY style bits.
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
        // SS_CENTER wins over SS_RIGHT; with neither the text is left aligned.
        const Qt::Alignment h = (c.style & SS_CENTER) ? Qt::AlignHCenter : (c.style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        label->setAlignment(h | Qt::AlignTop);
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
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        // Starts at 0 to 100 and empty until PBM_SETRANGE and PBM_SETPOS change it.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    // Each widget made here carries its template kind under this property.
    w->setProperty(kKindProperty, static_cast<int>(c.kind));
    return w;
}

LRESULT ControlWindowProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages are dispatched on the widget's type; anything a type does not handle, and any other
    // widget, gets 0.
    if (auto* list = dynamic_cast<ListBoxWidget*>(widget)) {
        ListBoxModel* model = list->model();
        switch (message) {
        case LB_ADDSTRING:
            // A null text adds an empty row; the result is the row it landed on, which in a sorted
            // list need not be the last.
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
            // Copies the text and its terminator: the caller's buffer must hold LB_GETTEXTLEN plus
            // one bytes, as GetText below sizes it.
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
            // Tri-state is switched on only for BST_INDETERMINATE, so a user click on a plain
            // check box never reaches the partial state.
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
            // Returns the old range packed as low word minimum, high word maximum; the new ends
            // are read from lParam's words as signed 16-bit values, so a word of 0xFFFF gives -1.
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
    // An index past the end gives LB_ERR here, and the text is emptied.
    const LRESULT length = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR) {
        text.Empty();
        return static_cast<int>(LB_ERR);
    }
    // One byte more than the length for the terminator LB_GETTEXT writes, trimmed off again after
    // the copy.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(length));
    text = CString(std::move(buffer));
    return static_cast<int>(length);
}
