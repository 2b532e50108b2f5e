// Looks and attributes of controls: colours, precision, captions, ranges,
// place, size and font.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// Reads a colour that the form may have stored as a number or as text. Text starting with '#' goes
// through QColor, so "#FF0000" gives red; other text is parsed with base 0, so "0x0000FF" and
// "255" both give blue. A property that is absent or can't be read gives the fallback.
int ColorProperty(const QWidget* w, const char* name, int fallback) {
    const QVariant v = w->property(name);
    if (!v.isValid()) return fallback;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        const QString t = v.toString().trimmed();
        if (t.startsWith('#')) {
            const QColor c(t);
            return c.isValid() ? FromColor(c) : fallback;
        }
        bool ok = false;
        const int x = t.toInt(&ok, 0);
        return ok ? x : fallback;
    }
    bool ok = false;
    const int x = v.toInt(&ok);
    return ok ? x : fallback;
}

// Paints the widget's face and records the colour under the property the caller names, so that
// GetAttribute can return it later. When that property already holds the same colour, the palette
// is left alone.
void SetBackground(QWidget* w, int rgb, const char* prop) {
    const QVariant old = w->property(prop);
    if (old.isValid() && old.toInt() == rgb) return;
    w->setProperty(prop, rgb);
    QPalette pal = w->palette();
    const QColor c = ToColor(rgb);
    // Widget classes paint their face with different palette roles (labels Window, entry fields
    // Base, buttons Button), so all three get the colour.
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
    // Without this a plain child widget such as a label doesn't paint its Window colour and the
    // parent shows through.
    w->setAutoFillBackground(true);
}

void SetForeground(QWidget* w, int rgb) {
    const QVariant old = w->property(kPropTextColor);
    if (old.isValid() && old.toInt() == rgb) return;
    w->setProperty(kPropTextColor, rgb);
    QPalette pal = w->palette();
    const QColor c = ToColor(rgb);
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

// Finds the label whose buddy is this control. A remembered label counts only while it still names
// the control as its buddy; otherwise the whole window is searched again. A miss isn't remembered,
// so a control without a caption is searched for on every call.
QLabel* Caption(QWidget* w) {
    State& s = S();
    if (const auto it = s.captions.constFind(w); it != s.captions.constEnd() && *it && (*it)->buddy() == w)
        return *it;
    for (QLabel* l : w->window()->findChildren<QLabel*>()) {
        if (l->buddy() == w) {
            s.captions.insert(w, l);
            return l;
        }
    }
    return nullptr;
}

// SetAttribute accepts a string only for the attributes named here, so a new text attribute has to
// be added to this list.
bool IsTextAttribute(int a) { return a == kAttrLabelText || a == kAttrHoverText || a == kAttrFontName; }

int SetAttribute(int panel, QWidget* w, int attr, const QVariant& v) {
    Quiet q;
    const bool text = v.typeId() == QMetaType::QString;
    // The variant's type must match the attribute: a label text given as the number 5 is refused,
    // and so is a precision given as the text "2".
    if (IsTextAttribute(attr) != text)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 takes %3")
                                       .arg(Describe(w)).arg(attr)
                                       .arg(IsTextAttribute(attr) ? "a text" : "a number"));
    // The unrounded d serves only the range of a real spin box, where a minimum of 0.5 must stay
    // 0.5; the other numeric attributes use the rounded n.
    const double d = text ? 0.0 : v.toDouble();
    const int n = RoundToInt(d);
    switch (attr) {
    case kAttrDimmed:
        w->setEnabled(n == 0);
        // The caption is a separate widget that doesn't follow its buddy's state, so it is
        // switched along with the control.
        if (QLabel* c = Caption(w)) c->setEnabled(n == 0);
        return kOk;
    case kAttrVisible:
        w->setVisible(n != 0);
        if (QLabel* c = Caption(w)) c->setVisible(n != 0);
        return kOk;
    case kAttrLabelText: {
        const QString t = v.toString();
        // Button texts, group titles and captions with a buddy treat '&' as a mnemonic mark: "A&B"
        // shows as AB, and "A&&B" is needed to show the ampersand.
        if (QLabel* c = Caption(w))
            c->setText(t);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(t);
        else
            w->setAccessibleName(t);
        return kOk;
    }
    case kAttrTextColor:
        SetForeground(w, n);
        return kOk;
    case kAttrTextBgColor:
        SetBackground(w, n, kPropBgColor);
        return kOk;
    case kAttrFrameColor:
        SetBackground(w, n, kPropFrameColor);
        return kOk;
    case kAttrPrecision:
        // PrecisionOf clamps a precision read from the form to this same range.
        if (n < 0 || n > 15)
            return Fail(kErrValue, QStringLiteral("%1: precision %2 is outside 0..15").arg(Describe(w)).arg(n));
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
            // setDecimals also rounds the value and the range to the new number of decimals, so
            // SyncSpin has to come after it.
            ds->setDecimals(n);
            SyncSpin(ds);
            return kOk;
        }
        if (KindOf(w) != Kind::Numeric) return WrongKind(w, "has no precision");
        // A display that sets the precision with every value: the same
        // precision over the text it gave changes nothing.
        if (w->property("precision") == QVariant(n)) {
            const QVariant value = LabelValue(w);
            if (value.isValid() && static_cast<QLabel*>(w)->text() == QString::number(value.toDouble(), 'f', n))
                return kOk;
        }
        w->setProperty("precision", n);
        // PrecisionOf looks in this cache before it reads the property, so the old entry must go
        // before the redraw. Going from 2 to 3 decimals, 3.14159 would otherwise still be drawn as
        // "3.14" instead of "3.142".
        S().precisions.remove(w);
        RenderNumeric(static_cast<QLabel*>(w));
        return kOk;
    case kAttrHoverText:
        w->setToolTip(v.toString());
        return kOk;
    case kAttrMinValue:
    case kAttrMaxValue: {
        // Qt keeps minimum <= maximum by moving the other end: with a range of 0..100, setting the
        // minimum to 200 also makes the maximum 200. When a range moves entirely, the order of the
        // two calls therefore matters.
        const bool min = attr == kAttrMinValue;
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
            min ? ds->setMinimum(d) : ds->setMaximum(d);
            SyncSpin(ds);
        } else if (auto* is = qobject_cast<QSpinBox*>(w)) {
            min ? is->setMinimum(n) : is->setMaximum(n);
            SyncSpin(is);
        } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
            min ? sl->setMinimum(n) : sl->setMaximum(n);
        } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
            min ? pb->setMinimum(n) : pb->setMaximum(n);
        } else {
            return WrongKind(w, "has no range");
        }
        return kOk;
    }
    case kAttrLeft:
    case kAttrTop: {
        QWidget* pw = PanelWidgetOrNull(panel);
        // Positions are relative to the panel, but move() works in the direct parent's
        // coordinates, so only the difference is applied. A control at x = 10 in a group box at x
        // = 100 sits at 110; asking for 150 gives a delta of 40 and moves it to x = 50 in the box.
        // Without a panel widget the parent's coordinates are used.
        const QPoint at = pw ? w->mapTo(pw, QPoint(0, 0)) : w->pos();
        const QPoint delta = attr == kAttrLeft ? QPoint(n - at.x(), 0) : QPoint(0, n - at.y());
        w->move(w->pos() + delta);
        return kOk;
    }
    case kAttrWidth:
    case kAttrHeight:
        if (n < 0) return Fail(kErrValue, QStringLiteral("%1: negative size %2").arg(Describe(w)).arg(n));
        // resize() stays within the widget's minimum and maximum size, so the resulting size can
        // differ from n.
        attr == kAttrWidth ? w->resize(n, w->height()) : w->resize(w->width(), n);
        return kOk;
    case kAttrFontName: {
        QFont f = w->font();
        // The dialog font is the desktop's own; the name is kept for the reader.
        const QString name = v.toString();
        f.setFamily(name == QLatin1String(kDialogFont) ? QApplication::font().family() : name);
        // Keeps the name as asked for, so that reading the attribute gives back kDialogFont and
        // not the desktop family it was replaced by.
        w->setProperty(kPropFontName, name);
        w->setFont(f);
        // Only widgets marked kPropDynamic are refitted to their text; the others keep their size
        // when the font changes.
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    }
    case kAttrFontSize: {
        // Qt ignores a pixel size of 0 or less, so it is reported here as an error instead of
        // having no effect.
        if (n <= 0) return Fail(kErrValue, QStringLiteral("%1: font size %2").arg(Describe(w)).arg(n));
        QFont f = w->font();
        f.setPixelSize(n);
        w->setFont(f);
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    }
    default:
        return Fail(kErrAttribute, QStringLiteral("%1: unknown attribute %2").arg(Describe(w)).arg(attr));
    }
}

// Puts an int, a double or a QString into *out; the public overloads use that type to refuse a
// request for the wrong kind. On failure *out is not written.
int GetAttribute(int panel, QWidget* w, int attr, QVariant* out) {
    switch (attr) {
    // WA_ForceDisabled is set only when the widget itself was disabled, so a control that is grey
    // merely because its parent is disabled reads as not dimmed.
    case kAttrDimmed:
        *out = w->testAttribute(Qt::WA_ForceDisabled) ? 1 : 0;
        return kOk;
    // isHidden() reflects the control's own state, unlike isVisible(): a shown control on a tab
    // page that isn't current still reads 1.
    case kAttrVisible:
        *out = w->isHidden() ? 0 : 1;
        return kOk;
    case kAttrLabelText:
        if (QLabel* c = Caption(w))
            *out = c->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            *out = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            *out = g->title();
        else
            *out = w->accessibleName();
        return kOk;
    case kAttrTextColor: {
        // Prefers the colour recorded by SetForeground; the palette answers only for a control
        // whose colour was never set that way.
        const QVariant v = w->property(kPropTextColor);
        *out = v.isValid() ? v.toInt() : FromColor(w->palette().color(w->foregroundRole()));
        return kOk;
    }
    case kAttrTextBgColor:
    case kAttrFrameColor: {
        const QVariant v = w->property(attr == kAttrTextBgColor ? kPropBgColor : kPropFrameColor);
        *out = v.isValid() ? v.toInt() : FromColor(w->palette().color(w->backgroundRole()));
        return kOk;
    }
    case kAttrPrecision:
        if (!qobject_cast<QDoubleSpinBox*>(w) && KindOf(w) != Kind::Numeric) return WrongKind(w, "has no precision");
        *out = PrecisionOf(w);
        return kOk;
    case kAttrHoverText:
        *out = w->toolTip();
        return kOk;
    case kAttrMinValue:
    case kAttrMaxValue: {
        const bool min = attr == kAttrMinValue;
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(w))
            *out = min ? ds->minimum() : ds->maximum();
        else if (auto* is = qobject_cast<QSpinBox*>(w))
            *out = min ? is->minimum() : is->maximum();
        else if (auto* sl = qobject_cast<QAbstractSlider*>(w))
            *out = min ? sl->minimum() : sl->maximum();
        else if (auto* pb = qobject_cast<QProgressBar*>(w))
            *out = min ? pb->minimum() : pb->maximum();
        else
            return WrongKind(w, "has no range");
        return kOk;
    }
    case kAttrLeft:
    case kAttrTop: {
        QWidget* pw = PanelWidgetOrNull(panel);
        const QPoint at = pw ? w->mapTo(pw, QPoint(0, 0)) : w->pos();
        *out = attr == kAttrLeft ? at.x() : at.y();
        return kOk;
    }
    case kAttrWidth:
        *out = w->width();
        return kOk;
    case kAttrHeight:
        *out = w->height();
        return kOk;
    case kAttrFontName: {
        const QVariant v = w->property(kPropFontName);
        *out = v.isValid() ? v.toString() : w->font().family();
        return kOk;
    }
    // pixelSize() is -1 for a font specified in points; QFontInfo then gives the pixel size of the
    // font actually used.
    case kAttrFontSize:
        *out = w->font().pixelSize() > 0 ? w->font().pixelSize() : QFontInfo(w->font()).pixelSize();
        return kOk;
    default:
        return Fail(kErrAttribute, QStringLiteral("%1: unknown attribute %2").arg(Describe(w)).arg(attr));
    }
}

}  // namespace

// A real spin box answers from its own decimals. For other widgets the cache comes first, then the
// "precision" property, so code that changes the property must also remove the cache entry.
int PrecisionOf(const QWidget* w) {
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w)) return d->decimals();
    State& s = S();
    if (const auto it = s.precisions.constFind(w); it != s.precisions.constEnd()) return *it;
    bool ok = false;
    const int p = w->property("precision").toInt(&ok);
    // A missing or non-numeric property means 0 decimals, and a form value of 20 becomes 15.
    const int precision = ok ? std::clamp(p, 0, 15) : 0;
    // Kept for the labels whose kind is kept (they are forgotten together).
    if (s.labelKinds.contains(w)) s.precisions.insert(w, precision);
    return precision;
}

// Fixed notation with PrecisionOf decimals: 2.5 at precision 2 is shown as "2.50". An invalid
// value converts to 0 and is shown as zero.
void RenderNumeric(QLabel* l) {
    SetLabelText(l, QString::number(LabelValue(l).toDouble(), 'f', PrecisionOf(l)));
}

// Any non-zero integer value counts as on. The form's onColor and offColor are used if readable,
// else green and grey. Redrawing an unchanged state ends early in SetBackground.
void RenderLed(QLabel* l) {
    const bool on = LabelValue(l).toInt() != 0;
    SetBackground(l, on ? ColorProperty(l, "onColor", 0x00FF00) : ColorProperty(l, "offColor", 0x606060),
                  kPropBgColor);
}

}  // namespace detail

using namespace detail;

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetAttribute(panel, w, attribute, QVariant(value)) : st;
}

int SetCtrlAttribute(int panel, int control, int attribute, double value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetAttribute(panel, w, attribute, QVariant(value)) : st;
}

// FromBytes makes the variant a QString, which is what SetAttribute's type check recognises as a
// text.
int SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetAttribute(panel, w, attribute, QVariant(FromBytes(value))) : st;
}

int GetCtrlAttribute(int panel, int control, int attribute, double* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the attribute"));
    QVariant v;
    st = GetAttribute(panel, w, attribute, &v);
    if (st != kOk) return st;
    if (v.typeId() == QMetaType::QString)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 is a text").arg(Describe(w)).arg(attribute));
    *value = v.toDouble();
    return kOk;
}

// Goes through the double overload, which loses nothing for int attributes such as 0xRRGGBB
// colours, as a double holds every int exactly. A fractional range limit is rounded.
int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the attribute"));
    double d = 0;
    const int st = GetCtrlAttribute(panel, control, attribute, &d);
    if (st == kOk) *value = RoundToInt(d);
    return st;
}

int GetCtrlAttribute(int panel, int control, int attribute, char* buffer, int size) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    QVariant v;
    st = GetAttribute(panel, w, attribute, &v);
    if (st != kOk) return st;
    // Numbers aren't formatted into the buffer; the caller has to use a numeric overload for them.
    if (v.typeId() != QMetaType::QString)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 is a number").arg(Describe(w)).arg(attribute));
    return ToBuffer(v.toString(), buffer, size);
}

int GetCtrlBoundingRect(int panel, int control, int* top, int* left, int* height, int* width) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    // All four results are required, and none is written unless the call succeeds.
    if (!top || !left || !height || !width) return Fail(kErrArgument, QStringLiteral("no place for the rectangle"));
    // Adds up the offsets of all parents up to the panel: a control at (10, 5) in a group box at
    // (100, 50) gives left 110 and top 55.
    const QPoint at = w->mapTo(PanelWidgetOrNull(panel), QPoint(0, 0));
    *top = at.y();
    *left = at.x();
    *height = w->height();
    *width = w->width();
    return kOk;
}

}  // namespace ui
