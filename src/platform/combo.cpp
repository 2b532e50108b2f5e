/*
 * Gives integer-status calls over an editable Qt combo box addressed by panel and control number.
 * Each call first resolves the numbers to the widget and returns the lookup's status if that
 * fails, before it looks at its other arguments. Calls that change the list hold a guard object
 * for their duration, which puts the edit text back when they return. Visibility, dimming and
 * frame colour are passed on to the general control attributes.
 */
#include "combo.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

#include "ui.h"
#include "ui_p.h"

namespace ui {

namespace {

using namespace detail;

// Returns null when the control cannot be found or is another kind of widget; the reason is then
// in *st, which callers hand back unchanged. st must point to a valid int.
QComboBox* Combo(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* c = qobject_cast<QComboBox*>(w);
    if (!c) {
        *st = Fail(kErrWidgetType, QStringLiteral("control %1 (%2) is no combo box")
                                       .arg(w->objectName(), QLatin1String(w->metaObject()->className())));
        return nullptr;
    }
    return c;
}

// Inserting into an empty list or removing the current item moves the current
// index, and with it the edit text; the user's text must stay.
class ListChange {
public:
    // Takes the text before the change, so the guard has to be created ahead of the first call
    // that touches the list.
    explicit ListChange(QComboBox* c) : combo_(c), text_(c->currentText()) {}
    ~ListChange() {
        if (combo_ && combo_->currentText() != text_) combo_->setEditText(text_);
    }

private:
    // Declared first and therefore destroyed last: the destructor's setEditText still runs while
    // this member is alive.
    Quiet quiet_;
    // Turns null if the widget is deleted during the change, and the destructor then skips the
    // restore.
    QPointer<QComboBox> combo_;
    QString text_;
};

}  // namespace

int Combo_NewComboBox(int panel, int control) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    ListChange keep(c);
    // Must come before setCompleter, which has no effect without a line edit; making the box
    // editable also brings Qt's default completer, removed below.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would turn a typed 10.0.0.1 into a listed 10.0.0.15.
    c->setCompleter(nullptr);
    ConnectSignals(c);
    return kOk;
}

int Combo_InsertComboItem(int panel, int control, int index, const char* text) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    // With 3 items, -1 becomes 3 and appends. Positions 0 to 3 are accepted, 4 and -2 are refused.
    if (index == -1) index = c->count();
    if (index < 0 || index > c->count())
        return Fail(kErrIndex, QStringLiteral("combo box %1: cannot insert at %2 (%3 items)")
                                   .arg(c->objectName()).arg(index).arg(c->count()));
    ListChange keep(c);
    c->insertItem(index, FromBytes(text));
    return kOk;
}

int Combo_DeleteComboItem(int panel, int control, int index, int count) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("combo box %1 has no item %2").arg(c->objectName()).arg(index));
    // A count beyond the end is cut: with 5 items, index 3 and count 4 remove min(4, 2) = 2 items,
    // and count 0 removes none. On an empty list the check above refuses every index, even with
    // count -1.
    const int n = count < 0 ? c->count() - index : std::min(count, c->count() - index);
    ListChange keep(c);
    // The index stays fixed because the following items move down by one after each removal.
    for (int i = 0; i < n; ++i) c->removeItem(index);
    return kOk;
}

int Combo_GetIndexFromValue(int panel, int control, int* index, const char* text) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    if (!index) return Fail(kErrArgument, QStringLiteral("no place for the index"));
    *index = c->findText(FromBytes(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return kOk;
}

int Combo_GetValueFromIndex(int panel, int control, int index, char* buffer, int size) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count()) {
        // A caller that ignores the status finds an empty string instead of leftover bytes.
        if (buffer && size > 0) buffer[0] = '\0';
        return Fail(kErrIndex, QStringLiteral("combo box %1 has no item %2").arg(c->objectName()).arg(index));
    }
    return ToBuffer(c->itemText(index), buffer, size);
}

// Only the item count is answered from the list itself. An unknown attribute leaves *value
// untouched.
int Combo_GetComboAttribute(int panel, int control, int attribute, int* value) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the attribute"));
    switch (attribute) {
    case kComboItemCount:
        *value = c->count();
        return kOk;
    case kComboVisible:
        return GetCtrlAttribute(panel, control, kAttrVisible, value);
    case kComboDimmed:
        return GetCtrlAttribute(panel, control, kAttrDimmed, value);
    case kComboFrameColor:
        return GetCtrlAttribute(panel, control, kAttrFrameColor, value);
    default:
        return Fail(kErrAttribute, QStringLiteral("combo box %1: unknown attribute %2").arg(c->objectName()).arg(attribute));
    }
}

int Combo_SetComboAttribute(int panel, int control, int attribute, int value) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    switch (attribute) {
    case kComboVisible:
        return SetCtrlAttribute(panel, control, kAttrVisible, value);
    case kComboDimmed:
        return SetCtrlAttribute(panel, control, kAttrDimmed, value);
    case kComboFrameColor:
        return SetCtrlAttribute(panel, control, kAttrFrameColor, value);
    // Named separately from the default so that the message says read only; the status code is the
    // same.
    case kComboItemCount:
        return Fail(kErrAttribute, QStringLiteral("combo box %1: the item count is read only").arg(c->objectName()));
    default:
        return Fail(kErrAttribute, QStringLiteral("combo box %1: unknown attribute %2").arg(c->objectName()).arg(attribute));
    }
}

int Combo_DiscardComboBox(int panel, int control) {
    int st = kOk;
    QComboBox* c = Combo(panel, control, &st);
    if (!c) return st;
    // Clearing also drops the current item, which would empty the edit field without this guard.
    ListChange keep(c);
    c->clear();
    return kOk;
}

}  // namespace ui
