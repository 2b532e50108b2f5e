// The labels of the form: QLabel, whose size hints are measured once per
// width of text rather than once per text. The width of a one-line text is
// the sum of its characters' advances (the digits of an indicator are all
// equally wide), so an indicator written at the wire rate lays no text out
// to find its size; a new width is measured by QLabel itself, as before.
// A one-line text of printable ASCII is painted from glyphs found once per
// character, where QLabel would lay the text out again at every repaint;
// the glyphs, their places and the pen are the ones QLabel's drawing gives.

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QVarLengthArray>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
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
            ForgetGlyphs();
            break;
        default:
            break;
        }
        return QLabel::event(e);
    }

    void paintEvent(QPaintEvent* e) override {
        if (!PaintPlain(e->rect())) QLabel::paintEvent(e);
    }

private:
    static constexpr int kMaxWidths = 256;

    // A printable ASCII character's glyph, alone on a line.
    struct Glyph {
        bool known = false, usable = false;
        quint32 index = 0;
        double advance = 0;
    };

    // What is learnt of one font at one resolution, shared by the labels
    // that use it.
    struct GlyphTable {
        std::array<Glyph, 127> glyphs{};
        std::bitset<95 * 95> pairsKnown, pairsAlone;
        QRawFont rawFont;
        double ascent = 0, lineHeight = 0;
        int halfX = -1;  // half the advance of an 'x': the indent beside a frame
    };

    GlyphTable& Table() {
        if (!table_) {
            dpiX_ = logicalDpiX();
            dpiY_ = logicalDpiY();
            // Kept to the end of the process: the fonts it holds outlive no application.
            static auto* tables = new QHash<QString, std::shared_ptr<GlyphTable>>;
            const QString key = font().key() + u'@' + QString::number(dpiX_) + u'x' + QString::number(dpiY_);
            std::shared_ptr<GlyphTable>& t = (*tables)[key];
            if (!t) t = std::make_shared<GlyphTable>();
            table_ = t;
        }
        return *table_;
    }

    // Paints the text as QLabel and its style would; false when the text or
    // the label is not one this drawing covers, and nothing was painted.
    bool PaintPlain(const QRect& exposed) {
        const QString t = text();
        if (t.isEmpty() || t.front() == u' ' || t.back() == u' ' || wordWrap() || buddy() ||
            textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)) ||
            (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) ||
            layoutDirection() != Qt::LeftToRight)
            return false;
        const QString styleName = style()->name();
        if (styleName != QLatin1String("fusion") && styleName != QLatin1String("windows")) return false;
        const QFont& f = font();
        if (f.underline() || f.overline() || f.strikeOut() || f.letterSpacing() != 0 || f.wordSpacing() != 0 ||
            f.capitalization() != QFont::MixedCase)
            return false;
        const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment()));
        const int h = align & Qt::AlignHorizontal_Mask, v = align & Qt::AlignVertical_Mask;
        if ((h & ~(Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignAbsolute)) ||
            (v & ~(Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter)))
            return false;

        // A window moved to a screen of another resolution lays its text out anew.
        if (table_ && (dpiX_ != logicalDpiX() || dpiY_ != logicalDpiY())) table_.reset();

        // The glyphs, each pair of neighbours checked to shape as the two alone.
        QVarLengthArray<quint32, 32> glyphs;
        QVarLengthArray<QPointF, 32> places;
        double width = 0;
        char16_t before = 0;
        for (const QChar c : t) {
            const char16_t u = c.unicode();
            if (u < 32 || u > 126) return false;
            const Glyph& g = GlyphOf(u);
            if (!g.usable || (before && !PairShapesAlone(before, u))) return false;
            glyphs.append(g.index);
            places.append(QPointF(width, 0));
            width += g.advance;
            before = u;
        }

        // The rectangle QLabel gives its text.
        QRect cr = contentsRect();
        cr.adjust(margin(), margin(), -margin(), -margin());
        int m = indent();
        if (m < 0 && frameWidth()) {
            GlyphTable& table = Table();
            if (table.halfX < 0) table.halfX = fontMetrics().horizontalAdvance(u'x') / 2;
            m = table.halfX - margin();
        }
        if (m > 0) {
            if (align & Qt::AlignLeft) cr.setLeft(cr.left() + m);
            if (align & Qt::AlignRight) cr.setRight(cr.right() - m);
            if (align & Qt::AlignTop) cr.setTop(cr.top() + m);
            if (align & Qt::AlignBottom) cr.setBottom(cr.bottom() - m);
        }
        const QRect r = cr;
        // Where the one line goes, as the painter's text drawing places it.
        double xoff = 0, yoff = 0;
        const GlyphTable& table = Table();
        if (align & Qt::AlignBottom) yoff = r.height() - table.lineHeight;
        else if (align & Qt::AlignVCenter) yoff = (r.height() - table.lineHeight) / 2;
        if (align & Qt::AlignRight) xoff = r.width() - width;
        else if (align & Qt::AlignHCenter) xoff = (r.width() - width) / 2;
        const QRectF bounds(r.x() + xoff, r.y() + yoff, width, table.lineHeight);
        // A text that overflows its rectangle is left to QLabel.
        if (!QRectF(r).contains(bounds) || bounds.x() < 0 || bounds.y() < 0) return false;

        QPainter painter(this);
        // A new text repaints the contents alone: the frame around them
        // would be drawn only to be clipped away.
        if (!contentsRect().contains(exposed)) drawFrame(&painter);
        QStyleOption opt;
        opt.initFrom(this);
        painter.setPen(QPen(opt.palette.brush(foregroundRole()), painter.pen().widthF()));
        QGlyphRun run;
        run.setRawFont(table.rawFont);
        run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        run.setPositions(QList<QPointF>(places.begin(), places.end()));
        // The text engine places the line on 1/64 of a pixel, cut toward zero.
        auto fixed = [](double x) { return double(qint64(x * 64)) / 64; };
        painter.drawGlyphRun(QPointF(fixed(bounds.x()), fixed(bounds.y()) + table.ascent), run);
        return true;
    }

    // Lays out `s` on one line as the painter's text drawing does; the one
    // glyph run it makes, or none.
    bool LayOut(const QString& s, QGlyphRun* run, QTextLine* line, QTextLayout& layout) const {
        layout.setText(s);
        layout.setFont(font());
        layout.beginLayout();
        *line = layout.createLine();
        if (!line->isValid()) {
            layout.endLayout();
            return false;
        }
        line->setLineWidth(0x01000000);
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1) return false;
        *run = runs.front();
        return true;
    }

    // The height the painter's text drawing centres: ascent and descent, unrounded.
    static double LineHeight(const QTextLine& line) { return line.ascent() + std::max(0.0, line.descent()); }

    const Glyph& GlyphOf(char16_t u) {
        GlyphTable& table = Table();
        Glyph& g = table.glyphs[u];
        if (g.known) return g;
        g.known = true;
        QTextLayout layout(QString(), font(), this);
        QGlyphRun run;
        QTextLine line;
        if (!LayOut(QString(QChar(u)), &run, &line, layout) || run.glyphIndexes().size() != 1) return g;
        if (!table.rawFont.isValid()) {
            table.rawFont = run.rawFont();
            table.ascent = line.ascent();
            table.lineHeight = LineHeight(line);
        }
        // A character from another font (a fallback) is left to QLabel.
        if (run.rawFont() != table.rawFont || line.ascent() != table.ascent || LineHeight(line) != table.lineHeight)
            return g;
        g.index = run.glyphIndexes().front();
        g.advance = line.naturalTextWidth();
        g.usable = true;
        return g;
    }

    // Kerning or a ligature between the two would place or pick the glyphs
    // otherwise than one after the other.
    bool PairShapesAlone(char16_t a, char16_t b) {
        GlyphTable& table = Table();
        const std::size_t bit = std::size_t(a - 32) * 95 + std::size_t(b - 32);
        if (table.pairsKnown[bit]) return table.pairsAlone[bit];
        table.pairsKnown[bit] = true;
        const Glyph &ga = GlyphOf(a), &gb = GlyphOf(b);
        QTextLayout layout(QString(), font(), this);
        QGlyphRun run;
        QTextLine line;
        const QChar chars[2] = {QChar(a), QChar(b)};
        const QString pair(chars, 2);
        const bool alone = LayOut(pair, &run, &line, layout) && run.rawFont() == table.rawFont &&
                           run.glyphIndexes() == QList<quint32>{ga.index, gb.index} &&
                           run.positions().size() == 2 && run.positions()[0].x() == 0 &&
                           run.positions()[1].x() == ga.advance &&
                           line.naturalTextWidth() == ga.advance + gb.advance;
        table.pairsAlone[bit] = alone;
        return alone;
    }

    void ForgetGlyphs() { table_.reset(); }

    std::shared_ptr<GlyphTable> table_;
    int dpiX_ = 0, dpiY_ = 0;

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
