// Drop-down rings: their items, values and selection.

#include <QComboBox>

#include <algorithm>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// A null result means *st already holds the failure code and the error text is stored, so callers
// just return st. Editable combo boxes pass as well.
QComboBox* Ring(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* c = qobject_cast<QComboBox*>(w);
    if (!c) *st = WrongKind(w, "is no drop-down list");
    return c;
}

// Item changes of an editable combo box must not replace what the user typed.
struct KeepEditText {
    // For a box that is not editable the text stays empty and the destructor does nothing.
    explicit KeepEditText(QComboBox* c) : combo(c), text(c->isEditable() ? c->currentText() : QString()) {}
    ~KeepEditText() {
        // The guarded pointer turns null if the box is destroyed in the meantime. The text is set
        // only if the item change really altered it.
        if (combo && combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
    }
    QPointer<QComboBox> combo;
    QString text;
};

}  // namespace

}  // namespace detail

using namespace detail;

// ---- rings ----

int ClearListCtrl(int panel, int control) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    Quiet q;
    // Declared after Quiet so that it is destroyed first: the typed text is put back while the
    // quiet count is still raised. The other functions that change items keep the same order.
    KeepEditText keep(c);
    c->clear();
    return kOk;
}

int InsertListItem(int panel, int control, int index, const char* label, int value) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (index == -1) index = c->count();
    // An index equal to the count is allowed and appends, as -1 does. With 3 items, 0 to 3 are
    // accepted and 4 fails.
    if (index < 0 || index > c->count())
        return Fail(kErrIndex, QStringLiteral("%1: cannot insert at %2 (%3 items)").arg(Describe(c)).arg(index).arg(c->count()));
    Quiet q;
    KeepEditText keep(c);
    // The value is stored as the item's data, where ItemValue looks for it later.
    c->insertItem(index, FromBytes(label), value);
    return kOk;
}

int DeleteListItem(int panel, int control, int index, int count) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    // A negative count deletes to the end, and a larger one is cut to what is there: with 5 items,
    // index 3 and count 10, n is 2. A count of 0 deletes nothing and succeeds.
    const int n = count < 0 ? c->count() - index : std::min(count, c->count() - index);
    Quiet q;
    KeepEditText keep(c);
    // The index stays the same because the following items move up after each removal.
    for (int i = 0; i < n; ++i) c->removeItem(index);
    return kOk;
}

int GetNumListItems(int panel, int control, int* count) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!count) return Fail(kErrArgument, QStringLiteral("no place for the count"));
    *count = c->count();
    return kOk;
}

int GetLabelFromIndex(int panel, int control, int index, char* buffer, int size) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count()) {
        // Leaves an empty string for callers that ignore the result. If the control itself is not
        // found, the buffer is not touched.
        if (buffer && size > 0) buffer[0] = '\0';
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    }
    return ToBuffer(c->itemText(index), buffer, size);
}

int GetValueFromIndex(int panel, int control, int index, int* value) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the value"));
    // Must come before ItemValue, which answers with the index itself when an item has no data and
    // so would make a bad index look like a value.
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    *value = ItemValue(c, index);
    return kOk;
}

// The first item with the value wins. If there is none, *index is set to -1 and the call fails as
// well.
int GetIndexFromValue(int panel, int control, int* index, int value) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!index) return Fail(kErrArgument, QStringLiteral("no place for the index"));
    *index = IndexOfValue(c, value);
    if (*index < 0) return Fail(kErrValue, QStringLiteral("%1 has no item with value %2").arg(Describe(c)).arg(value));
    return kOk;
}

int SetCtrlIndex(int panel, int control, int index) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    // An index of -1 is refused too, so the selection cannot be cleared through this call.
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    Quiet q;
    c->setCurrentIndex(index);
    return kOk;
}

// With nothing selected this succeeds and gives -1, whereas GetCtrlVal fails on such a ring.
int GetCtrlIndex(int panel, int control, int* index) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!index) return Fail(kErrArgument, QStringLiteral("no place for the index"));
    *index = c->currentIndex();
    return kOk;
}

}  // namespace ui
