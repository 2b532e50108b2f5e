// Values of controls: what SetCtrlVal shows and GetCtrlVal reads, by kind
// of control.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>

#include <climits>
#include <cmath>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 becomes "0.3", and a
// whole 42.0 becomes "42".
QString NumberText(double v) { return QString::number(v, 'g', 15); }

// Only a string can fail. It must be a number as a whole apart from blanks around it, with a point
// as the decimal sign: " 1.5 " passes, "1,5" does not.
bool AsNumber(const QVariant& v, double* out) {
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        *out = v.toString().trimmed().toDouble(&ok);
        return ok;
    }
    *out = v.toDouble();
    return true;
}

QString AsText(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (v.typeId() == QMetaType::Int) return QString::number(v.toInt());
    return NumberText(v.toDouble());
}

// Cases that read a number directly return at once; those that parse text leave the switch with ok
// set and share the check at the end.
int GetNumber(QWidget* w, double* out) {
    bool ok = true;
    switch (KindOf(w)) {
    case Kind::Toggle:
    case Kind::Switch:
    case Kind::Radio:
        *out = static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
        return kOk;
    case Kind::Ring: {
        auto* c = static_cast<QComboBox*>(w);
        // With no selection there is no item to ask, and ItemValue would fall back to -1 as if
        // that were a value.
        if (c->currentIndex() < 0) return Fail(kErrIndex, Describe(w) + QStringLiteral(" has no item selected"));
        *out = ItemValue(c, c->currentIndex());
        return kOk;
    }
    case Kind::SpinInt:
    case Kind::SpinReal:
        *out = SpinValue(static_cast<QAbstractSpinBox*>(w));
        return kOk;
    case Kind::Slider:
        *out = static_cast<QAbstractSlider*>(w)->value();
        return kOk;
    case Kind::Progress:
        *out = static_cast<QProgressBar*>(w)->value();
        return kOk;
    case Kind::Numeric: {
        // An indicator that was never set shows nothing and holds 0.
        const QVariant v = LabelValue(w);
        // A stored value takes precedence over the displayed text. The text is parsed only when
        // none is stored, and then anything that is neither empty nor a number clears ok.
        const QString t = static_cast<QLabel*>(w)->text().trimmed();
        *out = v.isValid() ? v.toDouble() : t.isEmpty() ? 0.0 : t.toDouble(&ok);
        break;
    }
    case Kind::Led:
        *out = LabelValue(w).toInt();
        return kOk;
    case Kind::Combo:
        *out = static_cast<QComboBox*>(w)->currentText().trimmed().toDouble(&ok);
        break;
    case Kind::String:
        *out = static_cast<QLineEdit*>(w)->text().trimmed().toDouble(&ok);
        break;
    case Kind::Text:
        *out = static_cast<QLabel*>(w)->text().trimmed().toDouble(&ok);
        break;
    case Kind::Tab:
        *out = static_cast<QTabWidget*>(w)->currentIndex();
        return kOk;
    default:
        return WrongKind(w, "holds no number");
    }
    if (!ok) {
        *out = 0;
        return Fail(kErrValue, Describe(w) + QStringLiteral(" does not show a number"));
    }
    return kOk;
}

// Reads the text where a control has one. The remaining kinds go through GetNumber, so a switch
// gives "0" or "1"; a failure there is passed on and *out stays as it was.
int GetText(QWidget* w, QString* out) {
    switch (KindOf(w)) {
    case Kind::Ring:
    case Kind::Combo:
        *out = static_cast<QComboBox*>(w)->currentText();
        return kOk;
    case Kind::String:
        *out = static_cast<QLineEdit*>(w)->text();
        return kOk;
    case Kind::Numeric:
    case Kind::Text:
        *out = static_cast<QLabel*>(w)->text();
        return kOk;
    case Kind::TextBox:
        *out = static_cast<QPlainTextEdit*>(w)->toPlainText();
        return kOk;
    // Formats with the control's precision instead of 15 digits, and from the value, so a prefix
    // or suffix of the box is left out.
    case Kind::SpinReal:
        *out = QString::number(static_cast<QDoubleSpinBox*>(w)->value(), 'f', PrecisionOf(w));
        return kOk;
    default: {
        double d = 0;
        const int st = GetNumber(w, &d);
        if (st == kOk) *out = NumberText(d);
        return st;
    }
    }
}

}  // namespace

// An item whose data is absent or no integer counts as having its own index as value, so a list
// without assigned values works by position.
int ItemValue(const QComboBox* c, int i) {
    const QVariant d = c->itemData(i);
    bool ok = false;
    const int v = d.toInt(&ok);
    return d.isValid() && ok ? v : i;
}

// The first match wins, and values by position take part: if item 0 has the value 2 and item 2 has
// none, looking for 2 gives index 0.
int IndexOfValue(const QComboBox* c, int v) {
    for (int i = 0; i < c->count(); ++i)
        if (ItemValue(c, i) == v) return i;
    return -1;
}

// Limits the value to the range of int before converting, because a conversion out of range has no
// defined result. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundToInt(double d) {
    // Written as a negation so that NaN, for which every comparison is false, also ends here and
    // gives INT_MIN.
    if (!(d > double(INT_MIN))) return INT_MIN;
    if (!(d < double(INT_MAX))) return INT_MAX;
    return int(std::lround(d));
}

double SpinValue(const QAbstractSpinBox* sb) {
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(sb)) return d->value();
    if (auto* i = qobject_cast<const QSpinBox*>(sb)) return i->value();
    return 0;
}

// A value set from code is neither a change nor a commit still to report.
void SyncSpin(QAbstractSpinBox* sb) {
    // Read back from the box and not taken from the caller, so a value the box limited to its
    // range is recorded as limited.
    sb->setProperty(kPropLast, SpinValue(sb));
    sb->setProperty(kPropShown, SpinValue(sb));
}

// Sets a control from a variant whose type matters: a string is parsed for numeric kinds but
// chooses a ring item by its label. The quiet count stays raised until the return, and input that
// fails the checks leaves the control unchanged.
int SetValue(QWidget* w, const QVariant& v) {
    Quiet q;
    double d = 0;
    switch (KindOf(w)) {
    case Kind::Toggle:
    case Kind::Switch:
    case Kind::Radio:
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        static_cast<QAbstractButton*>(w)->setChecked(d != 0);
        return kOk;
    case Kind::Ring: {
        auto* c = static_cast<QComboBox*>(w);
        int i = -1;
        if (v.typeId() == QMetaType::QString) {
            // The string "3" looks for the label "3", not for an item with the value 3.
            i = c->findText(v.toString(), Qt::MatchExactly);
            if (i < 0)
                return Fail(kErrValue, QStringLiteral("%1 has no item \"%2\"").arg(Describe(w), v.toString()));
        } else {
            i = IndexOfValue(c, RoundToInt(v.toDouble()));
            if (i < 0)
                return Fail(kErrValue, QStringLiteral("%1 has no item with value %2")
                                           .arg(Describe(w)).arg(RoundToInt(v.toDouble())));
        }
        c->setCurrentIndex(i);
        return kOk;
    }
    case Kind::Combo: {
        auto* c = static_cast<QComboBox*>(w);
        c->setEditText(AsText(v));
        // Records the text as the box now holds it, so a later comparison with kPropLast starts
        // from the value set by code.
        c->setProperty(kPropLast, c->currentText());
        return kOk;
    }
    case Kind::SpinInt:
    case Kind::SpinReal: {
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        auto* sb = static_cast<QAbstractSpinBox*>(w);
        auto* i = qobject_cast<QSpinBox*>(w);
        // The same value again, shown as it was set, would only repaint the
        // field and its panel; a text the user is typing is replaced as before.
        const bool same = (i ? double(i->value()) == double(RoundToInt(d)) : SpinValue(sb) == d) &&
                          sb->property(kPropSetText).toString() == sb->text();
        if (!same) {
            if (i)
                i->setValue(RoundToInt(d));
            else
                static_cast<QDoubleSpinBox*>(w)->setValue(d);
            // Taken after setValue, since only then does text() show the form the box gave the
            // value. If the user types, the two texts differ and the next call sets the value
            // again.
            sb->setProperty(kPropSetText, sb->text());
        }
        // Needed even when the value was the same, because the recorded values may differ from
        // what the box holds.
        SyncSpin(sb);
        return kOk;
    }
    case Kind::Slider:
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        static_cast<QAbstractSlider*>(w)->setValue(RoundToInt(d));
        return kOk;
    case Kind::Progress:
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        static_cast<QProgressBar*>(w)->setValue(RoundToInt(d));
        return kOk;
    case Kind::String:
        static_cast<QLineEdit*>(w)->setText(AsText(v));
        w->setProperty(kPropLast, static_cast<QLineEdit*>(w)->text());
        return kOk;
    case Kind::Numeric: {
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        // The value shown already (sign of a zero included) changes nothing.
        const QVariant old = LabelValue(w);
        // Since 0.0 == -0.0 is true, the signs are compared separately. NaN equals nothing, itself
        // included, so it is stored and rendered each time.
        if (old.isValid() && old.toDouble() == d && std::signbit(old.toDouble()) == std::signbit(d)) return kOk;
        // Stored before rendering, because RenderNumeric is handed only the label and not the
        // number.
        SetLabelValue(w, d);
        RenderNumeric(static_cast<QLabel*>(w));
        return kOk;
    }
    case Kind::Text: {
        auto* l = static_cast<QLabel*>(w);
        const QString t = AsText(v);
        if (t == l->text()) return kOk;
        SetLabelText(l, t);
        // A label with the dynamic property is resized to fit its new text; others keep the size
        // they have.
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    }
    case Kind::Led: {
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        const int on = d != 0 ? 1 : 0;
        // Any number but 0 counts as on. A label without a stored value differs from 0 too, so the
        // first "off" is stored as well.
        if (LabelValue(w) != QVariant(on)) SetLabelValue(w, on);
        RenderLed(static_cast<QLabel*>(w));
        return kOk;
    }
    case Kind::TextBox:
        // Setting a text box adds to its text; ResetTextBox is the call that replaces it.
        AppendText(static_cast<QPlainTextEdit*>(w), AsText(v));
        return kOk;
    case Kind::Tab: {
        auto* t = static_cast<QTabWidget*>(w);
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        const int i = RoundToInt(d);
        // NaN became INT_MIN in RoundToInt, so it is refused here along with the other bad page
        // numbers.
        if (i < 0 || i >= t->count())
            return Fail(kErrIndex, QStringLiteral("%1 has no page %2").arg(Describe(w)).arg(i));
        t->setCurrentIndex(i);
        return kOk;
    }
    default:
        return WrongKind(w, "holds no value");
    }
}

}  // namespace detail

using namespace detail;

// The overloads differ only in the type they put into the variant, and SetValue decides by that
// type. On a failed lookup they return the code Control left in st.
int SetCtrlVal(int panel, int control, int value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetValue(w, QVariant(value)) : st;
}

int SetCtrlVal(int panel, int control, double value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetValue(w, QVariant(value)) : st;
}

int SetCtrlVal(int panel, int control, const char* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetValue(w, QVariant(FromBytes(value))) : st;
}

int SetCtrlValUtf8(int panel, int control, const char* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    // A null pointer is taken as an empty text.
    return w ? SetValue(w, QVariant(QString::fromUtf8(value ? value : ""))) : st;
}

int GetCtrlVal(int panel, int control, int* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the value"));
    double d = 0;
    // The detour through double loses nothing, as it holds every 32-bit int exactly. A fraction is
    // rounded, so 2.5 is read as 3, and a failure stores 0.
    st = GetNumber(w, &d);
    *value = st == kOk ? RoundToInt(d) : 0;
    return st;
}

int GetCtrlVal(int panel, int control, double* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the value"));
    // GetNumber writes straight to the caller: text that is no number gives 0, but a ring without
    // selection or a control of the wrong kind leaves *value untouched.
    return GetNumber(w, value);
}

int GetCtrlVal(int panel, int control, char* buffer, int size) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    QString t;
    st = GetText(w, &t);
    if (st != kOk) {
        // The caller's buffer is emptied so that it does not keep an older text after a failure.
        if (buffer && size > 0) buffer[0] = '\0';
        return st;
    }
    return ToBuffer(t, buffer, size);
}

}  // namespace ui
