// Names and groups of template controls, from the template's texts and geometry.
#include "control_names.h"

#include <climits>
#include <utility>

namespace {

// A control's rectangle in dialog units.
struct Box {
    int left, top, right, bottom;
    explicit Box(const ControlTemplate& c)
        : left(c.x),
          top(c.y),
          right(c.x + c.cx),
          bottom(c.y + c.cy)
    {
    }
    bool SharesRow(const Box& o) const { return top < o.bottom && o.top < bottom; }
    bool SharesColumns(const Box& o) const { return left < o.right && o.left < right; }
    bool Holds(const Box& o) const
    {
        return left <= o.left && top <= o.top && o.right <= right && o.bottom <= bottom;
    }
    long Area() const { return static_cast<long>(right - left) * (bottom - top); }
};

bool HasOwnText(ControlKind kind)
{
    return kind == ControlKind::DefPushButton || kind == ControlKind::PushButton
           || kind == ControlKind::AutoCheckBox;
}

bool TakesLabel(ControlKind kind)
{
    return kind == ControlKind::Edit || kind == ControlKind::ListBox || kind == ControlKind::Progress
           || kind == ControlKind::ComboBox;
}

bool IsStaticText(const ControlTemplate& c) { return c.kind == ControlKind::Static && c.text && *c.text; }

std::string Caption(const ControlTemplate& c)
{
    if (c.kind == ControlKind::Static && (c.style & SS_NOPREFIX)) return c.text ? c.text : "";
    return WithoutMnemonic(c.text);
}

// Where `label` stands as a label of `control`: at its left on its row (first), or above it
// over its columns; the gap between them second. Nothing when it stands elsewhere.
constexpr std::pair<int, int> kNoPlace{INT_MAX, INT_MAX};

std::pair<int, int> LabelPlace(const Box& label, const Box& control)
{
    if (label.right <= control.left && label.SharesRow(control)) return {0, control.left - label.right};
    if (label.bottom <= control.top && label.SharesColumns(control)) return {1, control.top - label.bottom};
    return kNoPlace;
}

// Whether a control other than frames stands between `label` and `control` where `place`
// puts the label: then the label belongs to that control, not to this one.
bool SomethingBetween(const DialogTemplate& d, int labelIndex, int index, std::pair<int, int> place)
{
    const Box label(d.controls[labelIndex]);
    const Box box(d.controls[index]);
    for (int k = 0; k < d.controlCount; ++k) {
        if (k == labelIndex || k == index || d.controls[k].kind == ControlKind::GroupBox) continue;
        const Box other(d.controls[k]);
        const bool between =
            place.first == 0
                ? other.SharesRow(box) && other.left >= label.right && other.right <= box.left
                : other.SharesColumns(box) && other.top >= label.bottom && other.bottom <= box.top;
        if (between) return true;
    }
    return false;
}

std::string LabelOf(const DialogTemplate& d, int index)
{
    const Box box(d.controls[index]);
    const int group = EnclosingGroupBox(d, index);
    auto placeOf = [&](int j) {
        if (EnclosingGroupBox(d, j) != group) return kNoPlace;
        const auto place = LabelPlace(Box(d.controls[j]), box);
        return place == kNoPlace || SomethingBetween(d, j, index, place) ? kNoPlace : place;
    };
    // The platform's own rule first: the static text just before the control.
    if (index > 0 && IsStaticText(d.controls[index - 1]) && placeOf(index - 1) != kNoPlace)
        return Caption(d.controls[index - 1]);

    int best = -1;
    std::pair<int, int> bestPlace = kNoPlace;
    for (int j = 0; j < d.controlCount; ++j) {
        if (j == index || !IsStaticText(d.controls[j])) continue;
        if (const auto place = placeOf(j); place < bestPlace) best = j, bestPlace = place;
    }
    if (best >= 0) return Caption(d.controls[best]);

    // No label: the text of the control at its left on its row, such as a check box the
    // control belongs to.
    for (int j = 0; j < d.controlCount; ++j) {
        if (j == index || !HasOwnText(d.controls[j].kind)) continue;
        if (const auto place = placeOf(j); place.first == 0 && place < bestPlace) best = j, bestPlace = place;
    }
    return best >= 0 ? Caption(d.controls[best]) : std::string();
}

// A static text right of the control on its row that labels nothing further right: the
// control's unit.
std::string UnitOf(const DialogTemplate& d, int index)
{
    const Box box(d.controls[index]);
    const int group = EnclosingGroupBox(d, index);
    int best = -1;
    int bestGap = INT_MAX;
    for (int j = 0; j < d.controlCount; ++j) {
        const Box unit(d.controls[j]);
        if (!IsStaticText(d.controls[j]) || unit.left < box.right || !unit.SharesRow(box)) continue;
        if (unit.left - box.right < bestGap && EnclosingGroupBox(d, j) == group)
            best = j, bestGap = unit.left - box.right;
    }
    if (best < 0) return {};
    const Box unit(d.controls[best]);
    for (int k = 0; k < d.controlCount; ++k) {
        const Box next(d.controls[k]);
        if (TakesLabel(d.controls[k].kind) && next.left >= unit.right && next.SharesRow(unit)
            && EnclosingGroupBox(d, k) == group)
            return {};
    }
    return Caption(d.controls[best]);
}

} // namespace

std::string WithoutMnemonic(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&' && *++p == '\0') break;
        out += *p;
    }
    return out;
}

int EnclosingGroupBox(const DialogTemplate& d, int index)
{
    const Box box(d.controls[index]);
    int best = -1;
    for (int j = 0; j < d.controlCount; ++j) {
        if (j == index || d.controls[j].kind != ControlKind::GroupBox) continue;
        const Box frame(d.controls[j]);
        // A frame never holds one of its own size, so groups nest one way only.
        if (!frame.Holds(box)
            || (d.controls[index].kind == ControlKind::GroupBox && frame.Area() <= box.Area()))
            continue;
        if (best < 0 || frame.Area() < Box(d.controls[best]).Area()) best = j;
    }
    return best;
}

std::string ControlAccessibleName(const DialogTemplate& d, int index)
{
    const ControlTemplate& c = d.controls[index];
    if (HasOwnText(c.kind)) return Caption(c);
    if (!TakesLabel(c.kind)) return {};
    const std::string label = LabelOf(d, index);
    const std::string unit = UnitOf(d, index);
    if (unit.empty()) return label;
    return label.empty() ? unit : label + ", " + unit;
}
