// The list box's widget: its entries' store, their Qt model, the view that draws them, and
// the messages it answers.
#include "list_box_widget.h"

#include "background_release.h"
#include "controls.h"
#include "dialog_units.h"
#include "foreign_text.h"
#include "list_order.h"
#include "list_pairs.h"
#include "qttext.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct ListEntry {
    std::string text;
    std::string key; // the order of sorted lists (list_order.h)
    LPARAM data = 0;
    uint32_t textHash = 0; // see list_pairs.h
    uint32_t arrival = 0;
};

// A list box's entries in blocks of a few hundred, so that adding an entry in the middle of
// a long list moves one block's worth of entries rather than the whole list. The rows before
// a block are counted in a Fenwick tree over the blocks' sizes: finding a row, or the row of
// a place, costs the logarithm of the number of blocks, not a walk over them.
class EntryStore {
public:
    size_t size() const { return m_size; }

    ListEntry* At(size_t row)
    {
        if (row >= m_size) return nullptr;
        // Sequential access walks on from the last block looked at; anything else looks it up.
        if (row < m_cacheStart || row - m_cacheStart >= m_blocks[m_cacheBlock].size() + 2 * kBlock)
            m_cacheBlock = BlockOfRow(row, m_cacheStart);
        while (row >= m_cacheStart + m_blocks[m_cacheBlock].size())
            m_cacheStart += m_blocks[m_cacheBlock++].size();
        return &m_blocks[m_cacheBlock][row - m_cacheStart];
    }

    // Where an entry goes: after every entry whose key is not greater, or at the end.
    struct Slot {
        size_t block = 0;
        size_t offset = 0;
        size_t row = 0;
    };
    Slot Find(const std::string& key, bool sorted)
    {
        if (m_blocks.empty()) {
            m_blocks.emplace_back();
            Rebuild();
        }
        Slot slot{m_blocks.size() - 1, m_blocks.back().size(), m_size};
        if (!sorted) return slot;
        const auto first =
            std::partition_point(m_blocks.begin(), m_blocks.end(), [&](const std::vector<ListEntry>& b) {
                return b.empty() || !(key < b.back().key);
            });
        if (first == m_blocks.end()) return slot;
        slot.block = static_cast<size_t>(first - m_blocks.begin());
        const auto at = std::upper_bound(first->begin(), first->end(), key,
                                         [](const std::string& k, const ListEntry& e) { return k < e.key; });
        slot.offset = static_cast<size_t>(at - first->begin());
        slot.row = RowsBefore(slot.block) + slot.offset;
        return slot;
    }

    // The first row whose entry is not `before` the one looked for, in an order the entries
    // keep (see ListBoxModel::Find).
    template <typename Before> size_t FirstRowNotBefore(Before before)
    {
        const auto block =
            std::partition_point(m_blocks.begin(), m_blocks.end(), [&](const std::vector<ListEntry>& b) {
                return b.empty() || before(b.back());
            });
        if (block == m_blocks.end()) return m_size;
        const auto at = std::partition_point(block->begin(), block->end(), before);
        return RowsBefore(static_cast<size_t>(block - m_blocks.begin()))
               + static_cast<size_t>(at - block->begin());
    }

    void Put(const Slot& slot, ListEntry entry)
    {
        std::vector<ListEntry>& b = m_blocks[slot.block];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(slot.offset), std::move(entry));
        ++m_size;
        if (b.size() > 2 * kBlock) {
            std::vector<ListEntry> upper(std::make_move_iterator(b.begin() + kBlock),
                                         std::make_move_iterator(b.end()));
            b.resize(kBlock);
            m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(slot.block) + 1, std::move(upper));
            Rebuild();
        } else {
            for (size_t i = slot.block + 1; i <= m_counts.size(); i += i & (~i + 1)) ++m_counts[i - 1];
        }
        m_cacheBlock = 0;
        m_cacheStart = 0;
    }

    // Emptied at once; a long list's entries are freed on the release thread.
    void Clear()
    {
        ReleaseStore(m_blocks, m_size);
        m_counts.clear();
        m_size = 0;
        m_cacheBlock = 0;
        m_cacheStart = 0;
    }

private:
    // The rows in the blocks before `block`.
    size_t RowsBefore(size_t block) const
    {
        size_t rows = 0;
        for (size_t i = block; i > 0; i -= i & (~i + 1)) rows += m_counts[i - 1];
        return rows;
    }

    // The block that holds `row` (which is below the size), and the rows before it.
    size_t BlockOfRow(size_t row, size_t& start) const
    {
        size_t block = 0;
        start = 0;
        size_t step = 1;
        while (step * 2 <= m_counts.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (block + step <= m_counts.size() && start + m_counts[block + step - 1] <= row) {
                block += step;
                start += m_counts[block - 1];
            }
        }
        return block;
    }

    void Rebuild()
    {
        m_counts.assign(m_blocks.size(), 0);
        for (size_t i = 1; i <= m_counts.size(); ++i) {
            m_counts[i - 1] += m_blocks[i - 1].size();
            const size_t parent = i + (i & (~i + 1));
            if (parent <= m_counts.size()) m_counts[parent - 1] += m_counts[i - 1];
        }
    }

    static constexpr size_t kBlock = 256;
    std::vector<std::vector<ListEntry>> m_blocks;
    std::vector<size_t> m_counts; // Fenwick tree of the blocks' sizes
    size_t m_size = 0;
    size_t m_cacheBlock = 0;
    size_t m_cacheStart = 0;
};

// The list box's entries as a Qt model: the store is the source of truth, the view draws it.
class ListBoxModel : public QAbstractListModel {
public:
    ListBoxModel(bool sorted, bool tabbed, QObject* parent)
        : QAbstractListModel(parent),
          m_sorted(sorted),
          m_tabbed(tabbed)
    {
    }

    // A long list's entries go to the release thread, as when the list is emptied.
    ~ListBoxModel() override
    {
        m_entries.Clear();
        m_before.Clear();
        m_pairs.Clear();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(ShownCount());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        const ListEntry* entry = ShownAt(static_cast<size_t>(index.row()));
        if (!entry) return {};
        if (role == Qt::DisplayRole) return ToQt(Shown(entry->text, "\t"));
        // The whole entry shows when the mouse rests on it (the view shows it as plain text), and
        // is what assistive technology reads: its columns apart, without the tabs that place them.
        if (role == Qt::ToolTipRole && m_tabbed) return ToQt(Shown(entry->text, "   "));
        if (role == Qt::AccessibleTextRole && m_tabbed)
            return ToQt(Shown(entry->text, "\t"))
                .split(QLatin1Char('\t'), Qt::SkipEmptyParts)
                .join(QStringLiteral(", "));
        return {};
    }

    int Count() const { return static_cast<int>(m_entries.size()); }

    // An entry as shown: what it holds may come from anywhere (a module's label, a device's
    // name), so each column, split at the tabs of a list with tab stops, is foreign text.
    std::string Shown(const std::string& text, const char* columnGap) const
    {
        return m_tabbed ? ForeignColumns(text, columnGap) : ForeignText(text);
    }

    int Add(const char* text)
    {
        ListEntry entry{text, ListSortKey(text), 0, ListTextHash(text), m_pairs.NextArrival()};
        m_pairs.Add(entry.textHash, 0, entry.arrival);
        const EntryStore::Slot slot = m_entries.Find(entry.key, m_sorted);
        const int row = static_cast<int>(slot.row);
        if (m_batch) {
            KeepShown();
            m_entries.Put(slot, std::move(entry));
            return row;
        }
        beginInsertRows({}, row, row);
        m_entries.Put(slot, std::move(entry));
        endInsertRows();
        return row;
    }

    void Reset()
    {
        if (m_batch) {
            if (m_view == View::Entries) {
                m_before = std::move(m_entries);
                m_view = View::Before;
            }
        } else {
            beginResetModel();
        }
        m_entries.Clear();
        m_pairs.Clear();
        if (!m_batch) endResetModel();
    }

    bool Batching() const { return m_batch; }

    // While the list does not redraw, the view goes on showing the entries as they were; when
    // it redraws again, only the rows that differ are removed and added, so a list filled
    // again with nearly the same entries (a device plugged in) keeps its layout and scroll.
    void SetBatch(bool batch)
    {
        if (batch == m_batch) return;
        m_batch = batch;
        if (batch || m_view == View::Entries) return;
        // The rows alike at the start and at the end, as the view shows them.
        const size_t before = m_before.size(), after = m_entries.size();
        size_t same = 0;
        while (same < before && same < after && m_before.At(same)->text == m_entries.At(same)->text) ++same;
        size_t sameEnd = 0;
        while (sameEnd < before - same && sameEnd < after - same
               && m_before.At(before - 1 - sameEnd)->text == m_entries.At(after - 1 - sameEnd)->text)
            ++sameEnd;
        const size_t gone = before - same - sameEnd, added = after - same - sameEnd;
        if (gone > 0) beginRemoveRows({}, static_cast<int>(same), static_cast<int>(same + gone - 1));
        m_view = View::EntriesWithout;
        m_withoutFrom = same;
        m_withoutCount = added;
        if (gone > 0) endRemoveRows();
        if (added > 0) beginInsertRows({}, static_cast<int>(same), static_cast<int>(same + added - 1));
        m_view = View::Entries;
        if (added > 0) endInsertRows();
        m_before.Clear();
    }

    ListEntry* At(WPARAM index) { return m_entries.At(index); }

    bool SetData(WPARAM index, LPARAM data)
    {
        ListEntry* entry = m_entries.At(index);
        if (!entry) return false;
        m_pairs.Change(entry->textHash, entry->data, data, entry->arrival);
        entry->data = data;
        return true;
    }

    // The row of an entry with exactly this text and data; LB_ERR when there is none.
    LRESULT Find(const char* text, LPARAM data)
    {
        const std::string_view wanted(text);
        const std::string key = m_sorted ? ListSortKey(text) : std::string();
        // The entry that arrived as `arrival` is where its text and arrival put it: entries of
        // equal text keep their order of arrival (list_pairs.h).
        const auto rowOf = [&](uint32_t arrival) -> LRESULT {
            const size_t row = m_entries.FirstRowNotBefore([&](const ListEntry& e) {
                return m_sorted && e.key != key ? e.key < key : e.arrival < arrival;
            });
            const ListEntry* entry = m_entries.At(row);
            if (!entry || entry->arrival != arrival) return LB_ERR;
            return entry->data == data && entry->text == wanted ? static_cast<LRESULT>(row) : LB_ERR;
        };
        return m_pairs.Find(ListTextHash(wanted), data, rowOf);
    }

private:
    // What the view is shown: the entries, or while a batch goes on, the entries from before
    // it; and for a moment at its end, the entries less the rows being added.
    enum class View { Entries, Before, EntriesWithout };

    size_t ShownCount() const
    {
        switch (m_view) {
        case View::Before: return m_before.size();
        case View::EntriesWithout: return m_entries.size() - m_withoutCount;
        case View::Entries: break;
        }
        return m_entries.size();
    }

    const ListEntry* ShownAt(size_t row) const
    {
        switch (m_view) {
        case View::Before: return m_before.At(row);
        case View::EntriesWithout: return m_entries.At(row < m_withoutFrom ? row : row + m_withoutCount);
        case View::Entries: break;
        }
        return m_entries.At(row);
    }

    // A batch's first change that is no reset: the view keeps a copy of what it shows.
    void KeepShown()
    {
        if (m_view != View::Entries) return;
        m_before = m_entries;
        m_view = View::Before;
    }

    bool m_sorted;
    bool m_tabbed;
    bool m_batch = false;
    mutable EntryStore m_entries;
    mutable EntryStore m_before; // what the view shows while a batch goes on
    View m_view = View::Entries;
    size_t m_withoutFrom = 0;
    size_t m_withoutCount = 0;
    ListPairs m_pairs;
};

// Draws an entry's tab-separated parts in columns. A column starts at its tab stop or, when an
// entry before it is wider, where the widest entry of the column before ends: columns are as
// wide as their contents, and the list scrolls sideways when they are wider than it.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(ListBoxModel* model, QObject* parent)
        : QStyledItemDelegate(parent),
          m_model(model)
    {
        // Any change of the entries may change the widths.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, this, [this] { m_lefts.clear(); });
        QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { m_lefts.clear(); });
    }

    // Stops in dialog units: none means every 32 units, one means every that many units.
    void SetStops(std::vector<int> stops)
    {
        m_stops = std::move(stops);
        m_lefts.clear();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVector<int>& lefts = Lefts(option);
        return {lefts.isEmpty() ? 0 : lefts.back(), QStyledItemDelegate::sizeHint(option, index).height()};
    }

    // The width all columns take, in pixels, for the list's font.
    int Extent(const QWidget* list) const
    {
        QStyleOptionViewItem option;
        option.initFrom(list);
        const QVector<int>& lefts = Lefts(option);
        return lefts.isEmpty() ? 0 : lefts.back();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QStringList parts = opt.text.split(QLatin1Char('\t'));
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const QVector<int>& lefts = Lefts(opt);
        const int gap = opt.fontMetrics.horizontalAdvance(QLatin1Char(' '));
        painter->save();
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        for (int i = 0; i < parts.size(); ++i) {
            const int left = area.left() + (i < lefts.size() ? lefts[i] : lefts.back());
            const int right = i + 1 < parts.size() ? area.left() + lefts[i + 1] - gap
                                                   : std::max(area.right(), area.left() + lefts.back());
            if (right <= left) continue;
            const QString shown = opt.fontMetrics.elidedText(parts[i], Qt::ElideMiddle, right - left);
            painter->drawText(QRect(left, area.top(), right - left, area.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
        painter->restore();
    }

private:
    int Stop(int i) const
    {
        if (m_stops.size() > 1) {
            const int n = static_cast<int>(m_stops.size());
            return i < n ? m_stops[static_cast<size_t>(i)] : m_stops.back() + 32 * (i - n + 1);
        }
        return (m_stops.empty() ? 32 : m_stops.front()) * (i + 1);
    }

    // Where each column starts, in pixels from the text's left edge, and last where the widest
    // entry's last column ends. Widths are measured on the few longest texts of each column
    // only, so a list of thousands of entries lays out at once.
    const QVector<int>& Lefts(const QStyleOptionViewItem& option) const
    {
        if (!m_lefts.isEmpty() && option.font == m_font) return m_lefts;
        m_font = option.font;
        constexpr int kMeasured = 8;
        // Per column, the longest texts by their length in bytes, found without copying.
        std::vector<std::vector<std::string_view>> longest;
        for (int row = 0; row < m_model->Count(); ++row) {
            const std::string_view text = m_model->At(static_cast<WPARAM>(row))->text;
            size_t column = 0;
            for (size_t start = 0;; ++column) {
                const size_t end = std::min(text.find('\t', start), text.size());
                const std::string_view part = text.substr(start, end - start);
                if (longest.size() <= column) longest.resize(column + 1);
                std::vector<std::string_view>& kept = longest[column];
                if (kept.size() < kMeasured) {
                    kept.push_back(part);
                } else {
                    const auto shortest = std::min_element(
                        kept.begin(), kept.end(), [](auto a, auto b) { return a.size() < b.size(); });
                    if (shortest->size() < part.size()) *shortest = part;
                }
                if (end == text.size()) break;
                start = end + 1;
            }
        }
        // Measured as the list draws (its screen's scale and hinting), with a blank's room to spare.
        const QFontMetrics& metrics = option.fontMetrics;
        const DialogUnits units(m_font);
        const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
        QVector<int> lefts{0};
        for (size_t i = 0; i < longest.size(); ++i) {
            int width = 0;
            for (const std::string_view text : longest[i])
                width = std::max(width, metrics.horizontalAdvance(ToQt(text)));
            const int next = lefts.back() + width + (i + 1 < longest.size() ? 2 * gap : gap);
            lefts.push_back(
                i + 1 < longest.size() ? std::max(next, qRound(Stop(static_cast<int>(i)) * units.x)) : next);
        }
        m_lefts = lefts;
        return m_lefts;
    }

    ListBoxModel* m_model;
    std::vector<int> m_stops;
    mutable QVector<int> m_lefts;
    mutable QFont m_font;
};

class ListBoxWidget : public QListView {
public:
    ListBoxWidget(bool sorted, bool notify, bool tabbed, QWidget* parent, std::function<void(UINT)> raise)
        : QListView(parent),
          m_model(new ListBoxModel(sorted, tabbed, this)),
          m_raise(std::move(raise)),
          m_notify(notify)
    {
        setModel(m_model);
        if (tabbed) setItemDelegate(m_tabs = new TabStopDelegate(m_model, this));
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setUniformItemSizes(true); // keeps layout cheap for long lists
        setBatchSize(kLayoutBatch);
    }

    ListBoxModel* model() const { return m_model; }

    LRESULT SetTabStops(WPARAM count, const int* stops)
    {
        if (!m_tabs) return FALSE;
        m_tabs->SetStops(stops ? std::vector<int>(stops, stops + count) : std::vector<int>());
        scheduleDelayedItemsLayout();
        return TRUE;
    }

    LRESULT HorizontalExtent() const { return m_tabs ? m_tabs->Extent(this) : 0; }

    // While the list does not redraw, the program's selection is kept here, moved as entries
    // come before it, and shown when the list redraws.
    int AddString(const char* text)
    {
        const int row = m_model->Add(text);
        if (m_model->Batching() && m_batchSelection >= row) ++m_batchSelection;
        return row;
    }

    void SetRedraw(bool redraw)
    {
        if (!redraw && !m_model->Batching()) {
            m_batchSelection = CurSel();
            m_model->SetBatch(true);
        } else if (redraw && m_model->Batching()) {
            m_model->SetBatch(false);
            // Emptied meanwhile, the list shows its first entries as an emptied list does, or
            // its selection.
            const bool emptied = std::exchange(m_emptiedInBatch, false);
            if (emptied) scrollToTop();
            if (emptied || CurSel() != m_batchSelection) SetCurSel(static_cast<WPARAM>(m_batchSelection));
        }
        setUpdatesEnabled(redraw);
    }

    int CurSel() const
    {
        if (m_model->Batching()) return m_batchSelection;
        const QModelIndexList rows = selectionModel()->selectedRows();
        return rows.isEmpty() ? static_cast<int>(LB_ERR) : rows.first().row();
    }

    // Selects without notifying, as a program's selection does; -1 clears it.
    LRESULT SetCurSel(WPARAM index)
    {
        if (m_model->Batching()) {
            m_batchSelection = index < static_cast<WPARAM>(m_model->Count()) ? static_cast<int>(index) : -1;
            return m_batchSelection < 0 ? LB_ERR : static_cast<LRESULT>(index);
        }
        LRESULT result = LB_ERR;
        if (index < static_cast<WPARAM>(m_model->Count())) {
            const QModelIndex row = m_model->index(static_cast<int>(index));
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
            scrollTo(row);
            // A row past the batches laid out so far comes into view once the layout is done.
            m_scrollToCurrent = layoutMode() == Batched;
            result = static_cast<LRESULT>(index);
        } else {
            selectionModel()->clearSelection();
        }
        return result;
    }

    // A long list lays out a batch of rows at a time between events, so that however long it
    // grows, no single step stops the window for long; a short one in a single pass, as before.
    void reset() override
    {
        QListView::reset();
        FitLayoutMode();
    }
    void rowsInserted(const QModelIndex& parent, int start, int end) override
    {
        QListView::rowsInserted(parent, start, end);
        FitLayoutMode();
    }

    void ResetContent()
    {
        m_model->Reset();
        m_batchSelection = -1;
        m_emptiedInBatch = m_model->Batching();
    }

protected:
    void updateGeometries() override
    {
        QListView::updateGeometries();
        if (m_scrollToCurrent && currentIndex().isValid() && visualRect(currentIndex()).isValid()) {
            m_scrollToCurrent = false;
            scrollTo(currentIndex());
        }
    }

    // Qt takes a tooltip for markup when it looks like markup; an entry's is shown as text.
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip) return QListView::viewportEvent(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), PlainToolTip(tip), viewport(), visualRect(index));
        return true;
    }

    // Only the operator's clicks and keys notify, and only when they change the selection:
    // focus arriving, or Qt moving its current row, is no selection.
    void mousePressEvent(QMouseEvent* event) override
    {
        // The empty area below the entries takes the focus and leaves the selection alone.
        if (!indexAt(event->position().toPoint()).isValid()) return;
        UserInput([&] { QListView::mousePressEvent(event); });
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!indexAt(event->position().toPoint()).isValid()) return;
        UserInput([&] { QListView::mouseMoveEvent(event); });
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        UserInput([&] { QListView::mouseReleaseEvent(event); });
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        UserInput([&] { QListView::keyPressEvent(event); });
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        UserInput([&] { QListView::mouseDoubleClickEvent(event); });
        Raise(LBN_DBLCLK);
    }

private:
    // A single-selection list keeps its selection once the operator has one: no click or key
    // takes it away (Qt's Ctrl+click would).
    template <typename Action> void UserInput(Action action)
    {
        const int before = CurSel();
        action();
        if (CurSel() == static_cast<int>(LB_ERR) && before != static_cast<int>(LB_ERR))
            SetCurSel(static_cast<WPARAM>(before));
        if (CurSel() != before) Raise(LBN_SELCHANGE);
    }

    void Raise(UINT code)
    {
        if (m_notify && m_raise) m_raise(code);
    }

    void FitLayoutMode()
    {
        const LayoutMode wanted = m_model->Count() > kLayoutBatch ? Batched : SinglePass;
        if (layoutMode() != wanted) setLayoutMode(wanted);
    }

    // Rows laid out in one step: a few milliseconds' work.
    static constexpr int kLayoutBatch = 20000;

    ListBoxModel* m_model;
    bool m_scrollToCurrent = false;
    int m_batchSelection = -1;
    bool m_emptiedInBatch = false;
    TabStopDelegate* m_tabs = nullptr;
    std::function<void(UINT)> m_raise;
    bool m_notify;
};

} // namespace

QWidget* CreateListBoxWidget(DWORD style, QWidget* parent, std::function<void(UINT)> raise)
{
    return new ListBoxWidget(style & LBS_SORT, style & LBS_NOTIFY, style & LBS_USETABSTOPS, parent,
                             std::move(raise));
}

std::optional<LRESULT> ListBoxWindowProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* list = dynamic_cast<ListBoxWidget*>(widget);
    if (!list) return std::nullopt;
    ListBoxModel* model = list->model();
    switch (message) {
    case LB_ADDSTRING: return list->AddString(lParam ? reinterpret_cast<const char*>(lParam) : "");
    case LB_RESETCONTENT: list->ResetContent(); return 0;
    case WM_SETREDRAW: list->SetRedraw(wParam); return 0;
    // Nothing to make room for ahead: the entries' blocks and the pairs' parts grow a
    // little at a time.
    case LB_INITSTORAGE: return model->Count();
    case LB_GETCOUNT: return model->Count();
    case LB_GETCURSEL: return list->CurSel();
    case LB_SETCURSEL: return list->SetCurSel(wParam);
    case LB_SETTABSTOPS: return list->SetTabStops(wParam, reinterpret_cast<const int*>(lParam));
    case LB_GETHORIZONTALEXTENT: return list->HorizontalExtent();
    case LB_GETITEMDATA: {
        const auto* entry = model->At(wParam);
        return entry ? entry->data : LB_ERR;
    }
    case LB_SETITEMDATA: return model->SetData(wParam, lParam) ? 0 : LB_ERR;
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

int CListBox::FindEntry(LPCSTR text, LPARAM data)
{
    auto* list = dynamic_cast<ListBoxWidget*>(widget());
    return static_cast<int>(list ? list->model()->Find(text ? text : "", data) : LB_ERR);
}
