// The labels of the form: QLabel, whose size hints are measured once per
// width of text rather than once per text. The width of a one-line text is
// the sum of its characters' advances (the digits of an indicator are all
// equally wide), so an indicator written at the wire rate lays no text out
// to find its size; a new width is measured by QLabel itself, as before.

#include <QEvent>
#include <QFontMetricsF>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QTextDocument>

#include <array>
#include <typeinfo>
#include <cmath>

#include "ui_core_p.h"

namespace ui::detail {

namespace {

// What the form's layouts add: while set, an invalidation changes nothing.
struct LayoutGate {
    bool sameHints = false;
};

class ValueLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The value of a numeric indicator or LED; invalid when never set. Kept
    // here rather than as a property: it is written at the wire rate.
    QVariant value;

    QSize sizeHint() const override { return Hint(false); }
    QSize minimumSizeHint() const override { return Hint(true); }

    void SetText(const QString& t) {
        if (t == text()) return;
        // QLabel asks its parent's layout for a new layout: it is told
        // beforehand when the hints stay as they were.
        LayoutGate* gate = parentWidget() ? dynamic_cast<LayoutGate*>(parentWidget()->layout()) : nullptr;
        const bool same = gate && !sizePolicy().hasHeightForWidth() && SameHints(text(), t);
        if (same) gate->sameHints = true;
        setText(t);
        if (same) gate->sameHints = false;
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            Forget();
            break;
        default:
            break;
        }
        return QLabel::event(e);
    }

private:
    static constexpr int kMaxWidths = 256;

    // The key of a text's hints in known_; -1 for a text QLabel measures each time.
    qint64 Key(const QString& t) const {
        if (t.isEmpty() || wordWrap() || textFormat() == Qt::RichText ||
            (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
            return -1;
        const double advance = Advance(t);
        if (advance < 0) return -1;
        // Margin, indent and alignment have no change event of their own.
        const std::array<int, 3> shape{margin(), indent(), int(alignment())};
        if (shape != shape_) {
            Forget();
            shape_ = shape;
        }
        return std::llround(advance * 64);
    }

    // Both texts' hints are known and equal (the shown one's are what the
    // label gives now).
    bool SameHints(const QString& shown, const QString& t) const {
        const qint64 from = Key(shown);
        if (from < 0) return false;
        const qint64 to = Key(t);
        if (to < 0) return false;
        if (from == to) return known_[0].contains(from) && known_[1].contains(from);
        for (const QHash<qint64, QSize>& known : known_) {
            const auto a = known.constFind(from), b = known.constFind(to);
            if (a == known.constEnd() || b == known.constEnd() || *a != *b) return false;
        }
        return true;
    }

    QSize Hint(bool minimum) const {
        const qint64 key = Key(text());
        if (key < 0) return Base(minimum);
        QHash<qint64, QSize>& known = known_[minimum ? 1 : 0];
        if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
        if (known.size() >= kMaxWidths) known.clear();
        const QSize s = Base(minimum);
        known.insert(key, s);
        return s;
    }

    QSize Base(bool minimum) const { return minimum ? QLabel::minimumSizeHint() : QLabel::sizeHint(); }

    // The sum of the characters' advances; -1 for a text beyond printable ASCII.
    double Advance(const QString& t) const {
        double sum = 0;
        for (const QChar c : t) {
            const char16_t u = c.unicode();
            if (u < 32 || u > 126) return -1;
            double& a = advances_[u];
            if (a < 0) a = QFontMetricsF(font()).horizontalAdvance(c);
            sum += a;
        }
        return sum;
    }

    void Forget() const {
        advances_.fill(-1);
        known_[0].clear();
        known_[1].clear();
    }

    mutable std::array<double, 127> advances_ = [] {
        std::array<double, 127> a{};
        a.fill(-1);
        return a;
    }();
    mutable QHash<qint64, QSize> known_[2];
    mutable std::array<int, 3> shape_{};
};

// A layout of the form: the invalidation a label of its widget asks for
// when its new text keeps its hints changes nothing and is skipped.
template <class L>
class FormLayout final : public L, public LayoutGate {
public:
    using L::L;
    void invalidate() override {
        if (!sameHints) L::invalidate();
    }
};

template <class L>
QLayout* MakeLayout(QObject* parent) {
    // As the form builder makes them: a nested layout gets its parent when it is added.
    if (auto* w = qobject_cast<QWidget*>(parent); w && !qobject_cast<QLayout*>(parent)) return new FormLayout<L>(w);
    return new FormLayout<L>();
}

}  // namespace

QWidget* NewValueLabel(QWidget* parent) { return new ValueLabel(parent); }

namespace {

ValueLabel* AsValueLabel(QWidget* w) { return w && typeid(*w) == typeid(ValueLabel) ? static_cast<ValueLabel*>(w) : nullptr; }

}  // namespace

void SetLabelText(QLabel* l, const QString& text) {
    if (ValueLabel* v = AsValueLabel(l)) v->SetText(text);
    else l->setText(text);
}

QVariant LabelValue(const QWidget* w) {
    if (const ValueLabel* v = AsValueLabel(const_cast<QWidget*>(w))) return v->value;
    return w->property(kPropValue);
}

void SetLabelValue(QWidget* w, const QVariant& value) {
    if (ValueLabel* v = AsValueLabel(w)) v->value = value;
    else w->setProperty(kPropValue, value);
}

QLayout* NewFormLayout(const QString& className, QObject* parent) {
    if (className == QLatin1String("QGridLayout")) return MakeLayout<QGridLayout>(parent);
    if (className == QLatin1String("QHBoxLayout")) return MakeLayout<QHBoxLayout>(parent);
    if (className == QLatin1String("QVBoxLayout")) return MakeLayout<QVBoxLayout>(parent);
    if (className == QLatin1String("QFormLayout")) return MakeLayout<QFormLayout>(parent);
    return nullptr;
}

}  // namespace ui::detail
