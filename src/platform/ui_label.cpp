// The labels of the form: QLabel, whose size hints are measured once per
// width of text rather than once per text. The width of a one-line text is
// the sum of its characters' advances (the digits of an indicator are all
// equally wide), so an indicator written at the wire rate lays no text out
// to find its size; a new width is measured by QLabel itself, as before.

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QTextDocument>

#include <array>
#include <cmath>

#include "ui_core_p.h"

namespace ui::detail {

namespace {

class ValueLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override { return Hint(false); }
    QSize minimumSizeHint() const override { return Hint(true); }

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

    QSize Hint(bool minimum) const {
        const QString t = text();
        if (t.isEmpty() || wordWrap() || textFormat() == Qt::RichText ||
            (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
            return Base(minimum);
        const double advance = Advance(t);
        if (advance < 0) return Base(minimum);
        // Margin, indent and alignment have no change event of their own.
        const std::array<int, 3> shape{margin(), indent(), int(alignment())};
        if (shape != shape_) {
            Forget();
            shape_ = shape;
        }
        QHash<qint64, QSize>& known = known_[minimum ? 1 : 0];
        const qint64 key = std::llround(advance * 64);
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

}  // namespace

QWidget* NewValueLabel(QWidget* parent) { return new ValueLabel(parent); }

}  // namespace ui::detail
