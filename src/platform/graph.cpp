#include "graph.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "ui_p.h"
#include "whole_file.h"

namespace ui {

namespace {

// QCustomPlot keeps a layer's drawing and its buffer to itself; these reach them.
struct LayerAccess : QCPLayer {
    static void DrawToBuffer(QCPLayer* l) { (l->*&LayerAccess::drawToPaintBuffer)(); }
    static QSharedPointer<QCPAbstractPaintBuffer> Buffer(QCPLayer* l) {
        return (l->*&LayerAccess::mPaintBuffer).toStrongRef();
    }
};

struct PixmapBufferAccess : QCPPaintBufferPixmap {
    static QPixmap& Of(QCPPaintBufferPixmap* b) { return b->*&PixmapBufferAccess::mBuffer; }
};

// A graph of the form. It shows what QCustomPlot shows, drawn with less work
// at the display's pace: the background and the layers below the plots come
// from one opaque picture made after each whole drawing, and a layer drawn
// anew is cleared, drawn and shown only inside the axis rectangle its plots
// and items are clipped to.
class GraphPlot final : public QCustomPlot {
public:
    explicit GraphPlot(QWidget* parent) : QCustomPlot(parent) {
        connect(this, &QCustomPlot::beforeReplot, this, [this] { lowerValid_ = false; });
    }

    // Draws `l` again, alone: false when QCustomPlot has to (its buffers are
    // being rearranged, or something on the layer is not clipped to the one
    // axis rectangle), and then nothing was done.
    bool ReplotLayer(QCPLayer* l) {
        if (!l || l->mode() != QCPLayer::lmBuffered || hasInvalidatedPaintBuffers() ||
            bufferDevicePixelRatio() != 1.0)
            return false;
        const QRect r = ClipArea(l);
        if (r.isNull()) return false;
        const QSharedPointer<QCPAbstractPaintBuffer> pb = LayerAccess::Buffer(l);
        auto* pixmap = dynamic_cast<QCPPaintBufferPixmap*>(pb.data());
        if (!pixmap) return false;
        QPixmap& buffer = PixmapBufferAccess::Of(pixmap);
        if (!QRect(QPoint(0, 0), buffer.size()).contains(r)) return false;
        {
            // What the layer drew before lies inside the same rectangle.
            QPainter clear(&buffer);
            clear.setCompositionMode(QPainter::CompositionMode_Source);
            clear.fillRect(r, Qt::transparent);
        }
        LayerAccess::DrawToBuffer(l);
        pb->setInvalidated(false);
        update(r);
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const int split = BuffersBelowPlots();
        if (split <= 0 || bufferDevicePixelRatio() != 1.0) {
            QCustomPlot::paintEvent(event);
            return;
        }
        if (!lowerValid_ || lower_.size() != size()) {
            // The steps of QCustomPlot's own painting, up to the plots' buffer.
            lower_ = QImage(size(), QImage::Format_RGB32);
            lower_.fill(Qt::white);
            QCPPainter p(&lower_);
            if (mBackgroundBrush.style() != Qt::NoBrush) p.fillRect(mViewport, mBackgroundBrush);
            drawBackground(&p);
            for (int i = 0; i < split; ++i) mPaintBuffers[i]->draw(&p);
            FindClearAreas(split);
            lowerValid_ = true;
        }
        QCPPainter painter(this);
        if (!painter.isActive()) return;
        const QRect e = event->rect().intersected(rect());
        painter.drawImage(e.topLeft(), lower_, e);
        for (int i = split; i < mPaintBuffers.size(); ++i) {
            const QRect clear = i < int(clear_.size()) ? clear_[std::size_t(i)].intersected(e) : QRect();
            auto* pixmap = dynamic_cast<QCPPaintBufferPixmap*>(mPaintBuffers[i].data());
            if (clear.isEmpty() || !pixmap) {
                mPaintBuffers[i]->draw(&painter);
                continue;
            }
            // Around the part of it known to be clear.
            const QPixmap& buffer = PixmapBufferAccess::Of(pixmap);
            const QRect strips[4] = {
                QRect(QPoint(e.left(), e.top()), QPoint(e.right(), clear.top() - 1)),
                QRect(QPoint(e.left(), clear.bottom() + 1), QPoint(e.right(), e.bottom())),
                QRect(QPoint(e.left(), clear.top()), QPoint(clear.left() - 1, clear.bottom())),
                QRect(QPoint(clear.right() + 1, clear.top()), QPoint(e.right(), clear.bottom())),
            };
            for (const QRect& strip : strips)
                if (strip.isValid()) painter.drawPixmap(strip.topLeft(), buffer, strip);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        lowerValid_ = false;
        QCustomPlot::resizeEvent(event);
    }

private:
    // The layers drawn anew alone when buffered (see Draw), whose buffers
    // change between whole drawings.
    static bool RedrawnAlone(const QString& name) {
        return name == QLatin1String("main") || name == QLatin1String("cursors");
    }

    // For each buffer above the plots that only a whole drawing changes (the
    // axes' one), the largest rectangle of the plots' area it leaves clear:
    // showing it there would change nothing, so only the rest is shown.
    void FindClearAreas(int split) {
        clear_.assign(std::size_t(mPaintBuffers.size()), QRect());
        QCPAxisRect* area = xAxis ? xAxis->axisRect() : nullptr;
        if (!area) return;
        for (int i = split; i < mPaintBuffers.size(); ++i) {
            bool fixed = true;
            for (int l = 0; l < layerCount() && fixed; ++l) {
                QCPLayer* on = layer(l);
                if (on->mode() == QCPLayer::lmBuffered && RedrawnAlone(on->name()) &&
                    LayerAccess::Buffer(on) == mPaintBuffers[i])
                    fixed = false;
            }
            auto* pixmap = dynamic_cast<QCPPaintBufferPixmap*>(mPaintBuffers[i].data());
            if (!fixed || !pixmap) continue;
            const QImage image = PixmapBufferAccess::Of(pixmap).toImage().convertToFormat(QImage::Format_ARGB32);
            QRect r = area->rect().adjusted(-1, -2, 1, 1).intersected(image.rect());
            // Each pixel found drawn moves the nearest side of the rectangle past it.
            bool found = false;
            for (int step = 0; step < 64 && r.isValid(); ++step) {
                QPoint hit(-1, -1);
                for (int y = r.top(); y <= r.bottom() && hit.x() < 0; ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (qAlpha(line[x]) != 0) {
                            hit = QPoint(x, y);
                            break;
                        }
                }
                if (hit.x() < 0) {
                    found = true;
                    break;
                }
                const int left = hit.x() - r.left(), right = r.right() - hit.x();
                const int top = hit.y() - r.top(), bottom = r.bottom() - hit.y();
                const int nearest = std::min({left, right, top, bottom});
                if (nearest == left) r.setLeft(hit.x() + 1);
                else if (nearest == right) r.setRight(hit.x() - 1);
                else if (nearest == top) r.setTop(hit.y() + 1);
                else r.setBottom(hit.y() - 1);
            }
            if (found && r.isValid()) clear_[std::size_t(i)] = r;
        }
    }

    // How many buffers lie below the plots' layer; 0 when none or unknown.
    int BuffersBelowPlots() {
        QCPLayer* main = layer(QStringLiteral("main"));
        if (!main || main->mode() != QCPLayer::lmBuffered) return 0;
        const int i = int(mPaintBuffers.indexOf(LayerAccess::Buffer(main)));
        return i > 0 ? i : 0;
    }

    // The rectangle everything on `l` is clipped to (as QCPLayer clips it,
    // one pixel up, and a pixel of margin); null when something is not.
    QRect ClipArea(QCPLayer* l) const {
        // The axis rectangle of the graph's own axes; anything on another one
        // makes QCustomPlot draw the whole graph.
        QCPAxisRect* area = xAxis ? xAxis->axisRect() : nullptr;
        if (!area) return {};
        for (QCPLayerable* child : l->children()) {
            if (!child->realVisibility()) continue;
            if (auto* p = qobject_cast<QCPAbstractPlottable*>(child)) {
                if (!p->keyAxis() || p->keyAxis()->axisRect() != area) return {};
            } else if (auto* i = qobject_cast<QCPAbstractItem*>(child)) {
                if (!i->clipToAxisRect() || i->clipAxisRect() != area) return {};
            } else if (child->metaObject() != &QCPLayoutGrid::staticMetaObject) {
                // The plot's layout sits on this layer too, and draws nothing.
                return {};
            }
        }
        return area->rect().adjusted(-1, -2, 1, 1).intersected(rect());
    }

    QImage lower_;
    std::vector<QRect> clear_;
    bool lowerValid_ = false;
};

}  // namespace

namespace detail {

QWidget* NewGraphWidget(QWidget* parent) { return new GraphPlot(parent); }

}  // namespace detail

namespace {

using namespace detail;

constexpr const char* kPropState = "_uiGraphState";
constexpr int kMaxCursors = 32;
constexpr int kMaxTraces = 64;
constexpr qint64 kMinRedrawMs = 16;

const int kDefaultTraceColors[] = {0xFF0000, 0x00A000, 0x0000FF, 0x000000, 0xFF00FF, 0x00A0A0, 0x808000, 0x808080};

QColor Rgb(int rgb) { return ToColor(rgb); }

// Everything the layer adds to one QCustomPlot; a child of it, so it goes with it.
class GraphState : public QObject {
public:
    explicit GraphState(QCustomPlot* p) : QObject(p), plot(p) {
        plot->addLayer(QStringLiteral("cursors"), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
        // Plots and rectangles ("main") get a buffer of their own, and so do
        // the cursors once there are any: a change of them redraws that
        // buffer alone, over the axes, grid and labels drawn before. The
        // empty overlay shares the axes' buffer: every buffer costs a
        // blending of the whole graph each time it is shown.
        plot->layer(QStringLiteral("main"))->setMode(QCPLayer::lmBuffered);
        if (QCPLayer* overlay = plot->layer(QStringLiteral("overlay"))) overlay->setMode(QCPLayer::lmLogical);
        // A drawing is shown with the window's next repaint, together with
        // everything else that changed, not in a repaint of its own.
        plot->setPlottingHint(QCP::phImmediateRefresh, false);
        connect(plot, &QCustomPlot::beforeReplot, this, [this] { Sync(); });
        connect(plot, &QCustomPlot::afterReplot, this, [this] {
            ++redraws;
            lastDraw.start();
            fullDirty = false;
            itemsDirty = false;
        });
        drawTimer.setSingleShot(true);
        drawTimer.setTimerType(Qt::PreciseTimer);
        connect(&drawTimer, &QTimer::timeout, this, [this] { Draw(); });
        if (plot->property("kind").toByteArray() == "stripchart") MakeStrip();
        const QVariant labels = plot->property("valueAxisLabels");
        if (labels.isValid() && !labels.toBool()) {
            plot->yAxis->setTickLabels(false);
            plot->yAxis->setTicks(false);
        }
    }

    struct Plot {
        QPointer<QCPAbstractPlottable> plottable;
        QPointer<QCPAbstractItem> item;
    };
    struct Cursor {
        QPointer<QCPItemStraightLine> vertical, horizontal;
        double x = 0, y = 0;
        int color = 0x000000;
    };

    QCustomPlot* plot;
    int nextHandle = 1;
    std::map<int, Plot> plots;
    std::map<int, Cursor> cursors;
    bool autoscale[2] = {false, false};
    int redraws = 0;
    QElapsedTimer lastDraw;
    QTimer drawTimer;

    bool strip = false;
    int points = 100;
    std::vector<std::vector<double>> samples;  // per trace, oldest first
    std::vector<QPointer<QCPGraph>> traces;
    std::vector<int> traceColors;
    bool stripDirty = false;
    // Something besides the plots, rectangles, cursors and the strip chart's
    // samples changed since the last drawing (axes, colours, size): the whole
    // graph is drawn again.
    bool fullDirty = true;
    // Cursors were set since the last drawing.
    bool itemsDirty = false;

    void MakeStrip() {
        if (strip) return;
        strip = true;
        bool ok = false;
        const int p = plot->property("points").toInt(&ok);
        points = ok && p >= 2 ? p : 100;
        const int t = plot->property("traces").toInt(&ok);
        SetTraces(ok && t >= 1 && t <= kMaxTraces ? t : 1);
        plot->xAxis->setRange(0, points - 1);
    }

    void SetTraces(int n) {
        for (auto& g : traces)
            if (g) plot->removePlottable(g);
        traces.clear();
        samples.assign(n, {});
        const std::size_t old = traceColors.size();
        traceColors.resize(n);
        for (std::size_t i = old; i < traceColors.size(); ++i)
            traceColors[i] = kDefaultTraceColors[i % std::size(kDefaultTraceColors)];
        for (int i = 0; i < n; ++i) {
            QCPGraph* g = plot->addGraph();
            g->setPen(QPen(Rgb(traceColors[i])));
            traces.push_back(g);
        }
        stripDirty = true;
    }

    void Trim() {
        for (auto& s : samples)
            if (int(s.size()) > points) s.erase(s.begin(), s.end() - points);
    }

    void Sync() {
        if (strip && stripDirty) {
            stripDirty = false;
            for (std::size_t t = 0; t < traces.size(); ++t) {
                if (!traces[t]) continue;
                const auto& s = samples[t];
                QVector<double> keys(qsizetype(s.size())), values(qsizetype(s.size()));
                const int first = points - int(s.size());
                for (std::size_t i = 0; i < s.size(); ++i) {
                    keys[qsizetype(i)] = first + int(i);
                    values[qsizetype(i)] = s[i];
                }
                traces[t]->setData(keys, values, true);
            }
        }
        if (autoscale[kAxisX]) plot->xAxis->rescale(true);
        if (autoscale[kAxisY]) plot->yAxis->rescale(true);
    }

    // Redraws come at most kMinRedrawMs apart, so a graph fed faster than
    // the screen can show costs one drawing per frame of the screen. Even the
    // first comes from a timer rather than a posted event: a caller that
    // processes its pending events and then sends a request to the sensor
    // gets the request out first and the drawing done while it waits.
    void Draw() {
        if (fullDirty || autoscale[kAxisX] || autoscale[kAxisY]) {
            plot->replot();
            return;
        }
        Sync();
        // A plot added or removed has QCustomPlot draw the whole graph
        // instead (and count it, after the replot).
        const int drawn = redraws;
        Replot(plot->layer(QStringLiteral("main")));
        if (redraws != drawn) return;
        if (itemsDirty) Replot(plot->layer(QStringLiteral("cursors")));
        itemsDirty = false;
        ++redraws;
        lastDraw.start();
    }

    void Replot(QCPLayer* l) {
        auto* own = dynamic_cast<GraphPlot*>(plot);
        if (!own || !own->ReplotLayer(l)) l->replot();
    }

    // What changed since the last drawing decides how much is drawn again.
    enum class Change { Whole, Plots, Cursors };
    void Dirty(Change change = Change::Whole) {
        fullDirty = fullDirty || change == Change::Whole;
        itemsDirty = itemsDirty || change == Change::Cursors;
        if (drawTimer.isActive()) return;
        const qint64 since = lastDraw.isValid() ? lastDraw.elapsed() : kMinRedrawMs;
        drawTimer.start(int(std::max<qint64>(1, kMinRedrawMs - since)));
    }

    // Plots and rectangles taken away all at once wait hidden, in their
    // drawing order, to be used again by the next ones of the same kind:
    // a graph redrawn with new plots then redraws its plots' buffer alone
    // (a plot added or removed makes QCustomPlot draw the whole graph).
    std::deque<QPointer<QCPLayerable>> spare;

    void Retire(Plot& p) {
        QCPLayerable* l = p.plottable ? static_cast<QCPLayerable*>(p.plottable.data())
                                      : static_cast<QCPLayerable*>(p.item.data());
        if (qobject_cast<QCPGraph*>(l) || qobject_cast<QCPItemRect*>(l)) {
            l->setVisible(false);
            return;
        }
        Remove(p);
    }

    void Remove(Plot& p) {
        if (p.plottable) plot->removePlottable(p.plottable);
        if (p.item) plot->removeItem(p.item);
    }

    // The hidden plots and rectangles of the plots' layer, in drawing order.
    void GatherSpare() {
        spare.clear();
        QCPLayer* main = plot->layer(QStringLiteral("main"));
        for (QCPLayerable* l : main->children()) {
            if (l->visible()) continue;
            if (qobject_cast<QCPItemRect*>(l) || (qobject_cast<QCPGraph*>(l) && !IsTrace(l))) spare.push_back(l);
        }
    }

    bool IsTrace(const QCPLayerable* l) const {
        return std::any_of(traces.begin(), traces.end(), [l](const QPointer<QCPGraph>& t) { return t == l; });
    }

    // The next spare one when it is a T; otherwise none, and the spare ones
    // are given up, so a new one is drawn above all before it, as always.
    template <class T>
    T* Reuse() {
        while (!spare.empty() && !spare.front()) spare.pop_front();
        if (spare.empty()) return nullptr;
        if (auto* t = qobject_cast<T*>(spare.front().data())) {
            spare.pop_front();
            t->setVisible(true);
            return t;
        }
        DropSpare();
        return nullptr;
    }

    void DropSpare() {
        for (const auto& l : spare) {
            if (auto* item = qobject_cast<QCPAbstractItem*>(l.data()))
                plot->removeItem(item);
            else if (auto* pl = qobject_cast<QCPAbstractPlottable*>(l.data()))
                plot->removePlottable(pl);
        }
        spare.clear();
    }

    int Add(QCPAbstractPlottable* p, QCPAbstractItem* item) {
        const int h = nextHandle++;
        plots[h] = Plot{p, item};
        Dirty(Change::Plots);
        return h;
    }
};

GraphState* StateOf(QCustomPlot* p) {
    if (auto* s = static_cast<GraphState*>(p->property(kPropState).value<void*>())) return s;
    auto* s = new GraphState(p);
    p->setProperty(kPropState, QVariant::fromValue<void*>(s));
    return s;
}

GraphState* Graph(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* p = qobject_cast<QCustomPlot*>(w);
    if (!p) {
        *st = Fail(kErrWidgetType, QStringLiteral("control %1 is no graph").arg(w->objectName()));
        return nullptr;
    }
    return StateOf(p);
}

GraphState* Strip(int panel, int control, int* st) {
    GraphState* g = Graph(panel, control, st);
    if (g) g->MakeStrip();
    return g;
}

QCPAxis* Axis(GraphState* g, int axis, int* st) {
    if (axis == kAxisX) return g->plot->xAxis;
    if (axis == kAxisY) return g->plot->yAxis;
    *st = Fail(kErrArgument, QStringLiteral("graph %1: no axis %2").arg(g->plot->objectName()).arg(axis));
    return nullptr;
}

template <class X, class Y>
int Plot(int panel, int control, const X* x, const Y* y, int count, int color) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (!y || count < 0)
        return Fail(kErrArgument, QStringLiteral("graph %1: no data (count %2)").arg(g->plot->objectName()).arg(count));
    QVector<double> keys(count), values(count);
    bool sorted = true;
    for (int i = 0; i < count; ++i) {
        keys[i] = x ? double(x[i]) : double(i);
        values[i] = double(y[i]);
        if (i > 0 && keys[i] < keys[i - 1]) sorted = false;
    }
    QCPAbstractPlottable* p = nullptr;
    // A graph sorts its points by x; a curve keeps their order, for data that goes back.
    if (sorted) {
        QCPGraph* graph = g->Reuse<QCPGraph>();
        if (!graph) graph = g->plot->addGraph();
        graph->setData(keys, values, true);
        p = graph;
    } else {
        g->DropSpare();
        auto* curve = new QCPCurve(g->plot->xAxis, g->plot->yAxis);
        curve->setData(keys, values);
        p = curve;
    }
    p->setPen(QPen(Rgb(color)));
    return g->Add(p, nullptr);
}

GraphState::Plot* FindPlot(GraphState* g, int handle, int* st) {
    const auto it = g->plots.find(handle);
    if (it == g->plots.end() || (!it->second.plottable && !it->second.item)) {
        *st = Fail(kErrIndex, QStringLiteral("graph %1 has no plot %2").arg(g->plot->objectName()).arg(handle));
        return nullptr;
    }
    return &it->second;
}

GraphState::Cursor* CursorAt(GraphState* g, int cursor, int* st) {
    if (cursor < 1 || cursor > kMaxCursors) {
        *st = Fail(kErrIndex, QStringLiteral("graph %1: no cursor %2 (1..%3)")
                                  .arg(g->plot->objectName()).arg(cursor).arg(kMaxCursors));
        return nullptr;
    }
    GraphState::Cursor& c = g->cursors[cursor];
    if (!c.vertical) {
        QCPLayer* layer = g->plot->layer(QStringLiteral("cursors"));
        if (layer->mode() != QCPLayer::lmBuffered) {
            layer->setMode(QCPLayer::lmBuffered);
            g->Dirty();
        }
        for (auto* line : {&c.vertical, &c.horizontal}) {
            auto* item = new QCPItemStraightLine(g->plot);
            item->setLayer(QStringLiteral("cursors"));
            item->setPen(QPen(Rgb(c.color), 1, Qt::DashLine));
            *line = item;
        }
    }
    return &c;
}

void PlaceCursor(GraphState::Cursor& c) {
    c.vertical->point1->setCoords(c.x, 0);
    c.vertical->point2->setCoords(c.x, 1);
    c.horizontal->point1->setCoords(0, c.y);
    c.horizontal->point2->setCoords(1, c.y);
}

int TraceIndex(GraphState* g, int trace, int* st) {
    if (trace < 1 || trace > int(g->traces.size())) {
        *st = Fail(kErrIndex, QStringLiteral("strip chart %1 has no trace %2 (%3 traces)")
                                  .arg(g->plot->objectName()).arg(trace).arg(g->traces.size()));
        return -1;
    }
    return trace - 1;
}

}  // namespace

int PlotXY(int panel, int control, const double* x, const double* y, int count, int color) {
    if (!x) return Fail(kErrArgument, QStringLiteral("PlotXY without x values"));
    return Plot(panel, control, x, y, count, color);
}

int PlotXY(int panel, int control, const double* x, const std::uint16_t* y, int count, int color) {
    if (!x) return Fail(kErrArgument, QStringLiteral("PlotXY without x values"));
    return Plot(panel, control, x, y, count, color);
}

int PlotXY(int panel, int control, const std::uint16_t* x, const std::uint16_t* y, int count, int color) {
    if (!x) return Fail(kErrArgument, QStringLiteral("PlotXY without x values"));
    return Plot(panel, control, x, y, count, color);
}

int PlotY(int panel, int control, const double* y, int count, int color) {
    return Plot<double, double>(panel, control, nullptr, y, count, color);
}

int PlotY(int panel, int control, const std::uint16_t* y, int count, int color) {
    return Plot<double, std::uint16_t>(panel, control, nullptr, y, count, color);
}

int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, int lineColor,
                  int fillColor) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    auto* r = g->Reuse<QCPItemRect>();
    if (!r) r = new QCPItemRect(g->plot);
    r->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
    r->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
    r->setPen(QPen(Rgb(lineColor)));
    r->setBrush(QBrush(Rgb(fillColor)));
    return g->Add(nullptr, r);
}

int DeleteGraphPlot(int panel, int control, int plotHandle) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (plotHandle == -1) {
        for (auto& [h, p] : g->plots) g->Retire(p);
        g->plots.clear();
        g->GatherSpare();
    } else {
        GraphState::Plot* p = FindPlot(g, plotHandle, &st);
        if (!p) return st;
        g->Remove(*p);
        g->plots.erase(plotHandle);
    }
    g->Dirty(GraphState::Change::Plots);
    return kOk;
}

int SetTraceColor(int panel, int control, int plotHandle, int color) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    GraphState::Plot* p = FindPlot(g, plotHandle, &st);
    if (!p) return st;
    if (p->plottable) p->plottable->setPen(QPen(Rgb(color)));
    if (auto* r = qobject_cast<QCPItemRect*>(p->item.data())) r->setPen(QPen(Rgb(color)));
    g->Dirty(GraphState::Change::Plots);
    return kOk;
}

int SetPlotLineStyle(int panel, int control, int plotHandle, int style) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    GraphState::Plot* p = FindPlot(g, plotHandle, &st);
    if (!p) return st;
    Qt::PenStyle pen = Qt::SolidLine;
    switch (style) {
        case kLineSolid: break;
        case kLineDash: pen = Qt::DashLine; break;
        case kLineDot: pen = Qt::DotLine; break;
        default: return Fail(kErrValue, QStringLiteral("line style %1 is unknown").arg(style));
    }
    if (p->plottable) {
        QPen q = p->plottable->pen();
        q.setStyle(pen);
        p->plottable->setPen(q);
    }
    g->Dirty(GraphState::Change::Plots);
    return kOk;
}

int GetNumGraphPlots(int panel, int control, int* count) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (!count) return Fail(kErrArgument, QStringLiteral("no place for the count"));
    *count = int(std::count_if(g->plots.begin(), g->plots.end(),
                               [](const auto& e) { return e.second.plottable || e.second.item; }));
    return kOk;
}

int GetPlotData(int panel, int control, int plotHandle, double* x, double* y, int maxCount, int* count) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    GraphState::Plot* p = FindPlot(g, plotHandle, &st);
    if (!p) return st;
    if (!count || maxCount < 0) return Fail(kErrArgument, QStringLiteral("no place for the plot data"));
    int n = 0;
    auto put = [&](double k, double v) {
        if (n < maxCount) {
            if (x) x[n] = k;
            if (y) y[n] = v;
        }
        ++n;
    };
    if (auto* graph = qobject_cast<QCPGraph*>(p->plottable.data())) {
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) put(it->key, it->value);
    } else if (auto* curve = qobject_cast<QCPCurve*>(p->plottable.data())) {
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) put(it->key, it->value);
    } else if (auto* r = qobject_cast<QCPItemRect*>(p->item.data())) {
        put(r->topLeft->coords().x(), r->topLeft->coords().y());
        put(r->bottomRight->coords().x(), r->bottomRight->coords().y());
    }
    *count = n;
    return kOk;
}

int GetGraphPlotHandles(int panel, int control, int* handles, int maxCount, int* count) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (!count || maxCount < 0) return Fail(kErrArgument, QStringLiteral("no place for the plot handles"));
    int n = 0;
    for (const auto& [handle, p] : g->plots) {
        if (!p.plottable && !p.item) continue;
        if (handles && n < maxCount) handles[n] = handle;
        ++n;
    }
    *count = n;
    return kOk;
}

int SetAxisRange(int panel, int control, int axis, double min, double max) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    QCPAxis* a = Axis(g, axis, &st);
    if (!a) return st;
    if (!(min < max))
        return Fail(kErrValue, QStringLiteral("graph %1: axis range %2 .. %3 is empty")
                                   .arg(g->plot->objectName()).arg(min).arg(max));
    const bool same = !g->autoscale[axis] && a->range().lower == min && a->range().upper == max;
    g->autoscale[axis] = false;
    if (same) return kOk;
    a->setRange(min, max);
    g->Dirty();
    return kOk;
}

int SetAxisAutoscale(int panel, int control, int axis) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (!Axis(g, axis, &st)) return st;
    g->autoscale[axis] = true;
    g->Dirty();
    return kOk;
}

int GetAxisRange(int panel, int control, int axis, double* min, double* max) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    QCPAxis* a = Axis(g, axis, &st);
    if (!a) return st;
    if (!min || !max) return Fail(kErrArgument, QStringLiteral("no place for the axis range"));
    *min = a->range().lower;
    *max = a->range().upper;
    return kOk;
}

int SetAxisCaption(int panel, int control, int axis, const char* caption) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    QCPAxis* a = Axis(g, axis, &st);
    if (!a) return st;
    const QString label = FromBytes(caption);
    if (a->label() == label) return kOk;
    a->setLabel(label);
    g->Dirty();
    return kOk;
}

int GetAxisCaption(int panel, int control, int axis, char* buffer, int size) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    QCPAxis* a = Axis(g, axis, &st);
    if (!a) return st;
    return ToBuffer(a->label(), buffer, size);
}

int SetAxisDecimals(int panel, int control, int axis, int decimals) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    QCPAxis* a = Axis(g, axis, &st);
    if (!a) return st;
    if (decimals < 0 || decimals > 15)
        return Fail(kErrValue, QStringLiteral("graph %1: %2 decimals").arg(g->plot->objectName()).arg(decimals));
    if (a->numberFormat() == QStringLiteral("f") && a->numberPrecision() == decimals) return kOk;
    a->setNumberFormat(QStringLiteral("f"));
    a->setNumberPrecision(decimals);
    g->Dirty();
    return kOk;
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    const auto known = g->cursors.find(cursor);
    const bool drawn = known != g->cursors.end() && known->second.vertical;
    GraphState::Cursor* c = CursorAt(g, cursor, &st);
    if (!c) return st;
    // A cursor set where it stands already needs no new drawing.
    if (drawn && c->x == x && c->y == y) return kOk;
    c->x = x;
    c->y = y;
    PlaceCursor(*c);
    g->Dirty(GraphState::Change::Cursors);
    return kOk;
}

int GetGraphCursor(int panel, int control, int cursor, double* x, double* y) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (!x || !y) return Fail(kErrArgument, QStringLiteral("no place for the cursor position"));
    GraphState::Cursor* c = CursorAt(g, cursor, &st);
    if (!c) return st;
    *x = c->x;
    *y = c->y;
    return kOk;
}

int SetCursorColor(int panel, int control, int cursor, int color) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    GraphState::Cursor* c = CursorAt(g, cursor, &st);
    if (!c) return st;
    c->color = color;
    for (auto* line : {c->vertical.data(), c->horizontal.data()})
        if (line) line->setPen(QPen(Rgb(color), 1, Qt::DashLine));
    g->Dirty(GraphState::Change::Cursors);
    return kOk;
}

int SetStripChartTraces(int panel, int control, int traces) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    if (traces < 1 || traces > kMaxTraces)
        return Fail(kErrValue, QStringLiteral("strip chart %1: %2 traces (1..%3)")
                                   .arg(g->plot->objectName()).arg(traces).arg(kMaxTraces));
    if (traces == int(g->traces.size())) return kOk;
    g->SetTraces(traces);
    g->Dirty();
    return kOk;
}

int SetStripChartPoints(int panel, int control, int points) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    if (points < 2)
        return Fail(kErrValue, QStringLiteral("strip chart %1: %2 points per screen").arg(g->plot->objectName()).arg(points));
    if (points == g->points) return kOk;
    g->points = points;
    g->Trim();
    g->plot->xAxis->setRange(0, points - 1);
    g->stripDirty = true;
    g->Dirty();
    return kOk;
}

int GetStripChartSize(int panel, int control, int* traces, int* points) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    if (!traces || !points) return Fail(kErrArgument, QStringLiteral("no place for the strip chart size"));
    *traces = int(g->traces.size());
    *points = g->points;
    return kOk;
}

int PlotStripChart(int panel, int control, const double* values, int count) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    const int n = int(g->traces.size());
    if (!values || count < 0 || count % n != 0)
        return Fail(kErrArgument, QStringLiteral("strip chart %1: %2 values are no whole samples of %3 traces")
                                      .arg(g->plot->objectName()).arg(count).arg(n));
    // Only the newest `points` samples can stay, so older ones are not copied at all.
    const int samples = count / n;
    const int first = std::max(0, samples - g->points);
    for (int s = first; s < samples; ++s)
        for (int t = 0; t < n; ++t) g->samples[t].push_back(values[s * n + t]);
    g->Trim();
    g->stripDirty = true;
    g->Dirty(GraphState::Change::Plots);
    return kOk;
}

int ClearStripChart(int panel, int control) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    for (auto& s : g->samples) s.clear();
    g->stripDirty = true;
    g->Dirty(GraphState::Change::Plots);
    return kOk;
}

int SetStripChartTraceColor(int panel, int control, int trace, int color) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    const int i = TraceIndex(g, trace, &st);
    if (i < 0) return st;
    g->traceColors[i] = color;
    if (g->traces[i]) g->traces[i]->setPen(QPen(Rgb(color)));
    g->Dirty();
    return kOk;
}

int GetStripChartData(int panel, int control, int trace, double* values, int maxCount, int* count) {
    int st = kOk;
    GraphState* g = Strip(panel, control, &st);
    if (!g) return st;
    const int i = TraceIndex(g, trace, &st);
    if (i < 0) return st;
    if (!count || maxCount < 0) return Fail(kErrArgument, QStringLiteral("no place for the strip chart data"));
    const auto& s = g->samples[i];
    if (values) std::copy_n(s.begin(), std::min<std::size_t>(s.size(), std::size_t(maxCount)), values);
    *count = int(s.size());
    return kOk;
}

int DrawPendingGraph(int panel, int control) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    if (g->drawTimer.isActive()) {
        g->drawTimer.stop();
        g->Draw();
    }
    return kOk;
}

int RefreshGraph(int panel, int control) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    g->plot->replot();
    return kOk;
}

struct GraphPicture::Images {
    QByteArray png;
    QByteArray pdf;
};

GraphPicture::GraphPicture() : images_(new Images) {}
GraphPicture::~GraphPicture() { delete images_; }

bool GraphPicture::Empty() const { return images_->png.isEmpty() || images_->pdf.isEmpty(); }

void GraphPicture::Clear() {
    images_->png.clear();
    images_->pdf.clear();
}

int GraphPicture::Capture(int panel, int control) {
    Clear();
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    if (!g) return st;
    // Data that waits for the next drawing goes into the picture as well.
    g->plot->replot();
    // The savers write files only: both go to a folder of our own and are
    // read back at once, so nothing of them stays behind.
    QTemporaryDir dir;
    if (!dir.isValid()) return Fail(kErrFile, QStringLiteral("no temporary folder: %1").arg(dir.errorString()));
    const QString png = dir.filePath(QStringLiteral("graph.png")), pdf = dir.filePath(QStringLiteral("graph.pdf"));
    if (!g->plot->savePng(png) || !g->plot->savePdf(pdf))
        return Fail(kErrFile, QStringLiteral("graph %1 could not be drawn to a file").arg(g->plot->objectName()));
    QFile a(png), b(pdf);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return Fail(kErrFile, QStringLiteral("graph %1: drawing not readable").arg(g->plot->objectName()));
    images_->png = a.readAll();
    images_->pdf = b.readAll();
    if (Empty()) return Fail(kErrFile, QStringLiteral("graph %1: empty drawing").arg(g->plot->objectName()));
    return kOk;
}

int GraphPicture::Save(const char* path) const {
    if (Empty()) return Fail(kErrArgument, QStringLiteral("no picture taken"));
    const bool pdf = FromPath(path).endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    const QByteArray& bytes = pdf ? images_->pdf : images_->png;
    return SaveWholeFile(path, bytes.constData(), std::size_t(bytes.size()));
}

namespace testing {

int GraphRedrawCount(int panel, int control) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    return g ? g->redraws : st;
}

std::vector<int> GraphPlotHandles(int panel, int control) {
    int st = kOk;
    GraphState* g = Graph(panel, control, &st);
    std::vector<int> out;
    if (!g) return out;
    for (const auto& [handle, p] : g->plots)
        if (p.plottable || p.item) out.push_back(handle);
    return out;
}

}  // namespace testing

}  // namespace ui
