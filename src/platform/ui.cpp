/*
 * Gives a program access to Qt forms through integer handles, with user actions coming back as
 * callbacks. LoadPanel builds a panel from a form, and Control turns a panel handle and an id into
 * a widget by object name, so RegisterControls has to come before such lookups. Events take two
 * paths: the application-wide Dispatcher passes on clicks, keys and window events, while signals
 * wired by ConnectSignals reach Fire as value changes and commits. State is shared by the whole
 * layer; its quiet counter mutes events while the program itself changes widgets. Failures pass
 * through Fail, which keeps the text for LastErrorText.
 */
#include "ui.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QUiLoader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

#include "ui_p.h"

namespace ui {
namespace detail {
QWidget* NewGraphWidget(QWidget* parent);  // graph.cpp
}

namespace {

using namespace detail;

// Dynamic properties the layer keeps on widgets.
constexpr const char* kPropWired = "_uiWired";
// Holds the value unrounded, so a later change of precision renders from it and not from the
// digits on display.
constexpr const char* kPropValue = "_uiValue";        // numeric indicator, LED
// Compared when editing ends: a value equal to this one was already reported or was set by the
// program, so no commit follows.
constexpr const char* kPropLast = "_uiLastCommit";    // spin box value / combo text of the last commit
constexpr const char* kPropEnter = "_uiEnter";        // Enter seen on a spin box
// Kept apart from the last commit because the shown value can change several times while the user
// types, before a single commit.
constexpr const char* kPropShown = "_uiShownValue";   // spin box value of the last value-changed event
constexpr const char* kPropDynamic = "_uiDynamic";    // created by NewTextMessage
constexpr const char* kPropFontName = "_uiFontName";  // the font name as set
constexpr const char* kPropTextColor = "_uiTextColor";
constexpr const char* kPropBgColor = "_uiBgColor";
constexpr const char* kPropFrameColor = "_uiFrameColor";

// One loaded form or one tab page. The QPointer turns null when Qt deletes the widget by another
// route, for instance together with its parent, and FindPanel then treats the entry as gone.
struct Panel {
    QPointer<QWidget> widget;
    int parent = 0;
    bool owned = false;  // loaded from a form: DiscardPanel deletes it
    // Absolute path of the form, empty for a tab page. LoadPanel compares it to find out whether a
    // requested sub-panel was already built along with its parent.
    QString source;
    PanelCallback callback = nullptr;
    void* data = nullptr;
    // Cache from control id to widget. Ids given out by NewTextMessage exist here and nowhere
    // else, since they have no entry in the name table.
    QHash<int, QPointer<QWidget>> controls;
};

// A control's callback with the panel handle and id it was installed under, which are handed back
// to it as they are. There is one per widget, so installing again replaces the former callback.
struct Binding {
    int panel = 0;
    int control = 0;
    CtrlCallback callback = nullptr;
    void* data = nullptr;
};

// What identifies one physical key press or click, so that IsPropagated can tell a repeated
// delivery of it from a new one. For keys `global` stays at its default.
struct InputKey {
    QPointer<QWidget> receiver;
    QEvent::Type type = QEvent::None;
    quint64 stamp = 0;
    int code = 0;
    QPointF global;
};

struct State {
    std::map<int, Panel> panels;
    QHash<QWidget*, int> panelOf;
    // Counts up without reuse, so a handle kept after DiscardPanel does not come to mean another
    // panel. It starts at 1 because 0 stands for "no parent panel" and "no panel found".
    int nextPanel = 1;
    QHash<int, QString> names;
    // The registered object names once more, for the quick test in IsControlWidget.
    QSet<QString> nameSet;
    QHash<QWidget*, Binding> bindings;
    // Found caption labels by control. Misses are not stored, so a control without a caption is
    // searched for again each time.
    QHash<QWidget*, QPointer<QLabel>> captions;
    // Counts nested Quiet objects; above zero, Fire and DispatchPanel drop their events.
    int quiet = 0;
    // Above zero DiscardPanel must not delete a widget at once, because code of that widget may
    // still be running further up the stack.
    int depth = 0;         // callbacks running
    int tearingDown = 0;   // panels being deleted: no focus events
    // Far from the small numbers of a usual id table; the table must stay below it for run-time
    // ids to be distinct.
    int nextDynamic = 1000000;
    QByteArray lastError;
    // Set by LoadFail and cleared by a successful LoadPanel, so later errors of other calls do not
    // overwrite the reason for a failed load.
    QByteArray lastLoadError;
    // The running event loops, innermost last. They live on the stacks of their RunUserInterface
    // calls, which take them out again before returning.
    std::vector<QEventLoop*> loops;
    bool quitPending = false;
    int quitCode = 0;
    QPointer<QObject> dispatcher;
    // The last input event that was not a repeat; see IsPropagated.
    InputKey lastInput;
    bool waitCursor = false;
};

State& S() {
    static State s;
    return s;
}

// Null before a QApplication exists and also when the application object is a plain
// QCoreApplication, which cannot have widgets.
QApplication* App() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Resource ids and the object names their panels have in the form files. LoadPanel accepts no id
// outside this table.
const QHash<int, QString>& PanelNames() {
    static const QHash<int, QString> names{{kResourceMainPanel, QStringLiteral("MainPanel")},
                                           {kResourceHelpPanel, QStringLiteral("HelpPanel")}};
    return names;
}

// The behaviour classes of widgets. SetValue and GetNumber cast statically on the strength of
// KindOf, so a new kind must map to one Qt base class there.
enum class Kind {
    Other, Command, Toggle, Switch, Radio, Ring, Combo, SpinInt, SpinReal, Slider, String,
    Numeric, Text, Led, Picture, TextBox, Tab, Graph, Progress
};

// Derived classes are tested before their bases: a radio button or check box is a QAbstractButton
// too and would otherwise count as Toggle. Labels are one Qt class for several uses and are told
// apart by the form property "kind"; without a known one they are plain text.
Kind KindOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (qobject_cast<const QRadioButton*>(w)) return Kind::Radio;
        if (qobject_cast<const QCheckBox*>(w)) return Kind::Switch;
        return b->isCheckable() ? Kind::Toggle : Kind::Command;
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable() ? Kind::Combo : Kind::Ring;
    if (qobject_cast<const QDoubleSpinBox*>(w)) return Kind::SpinReal;
    if (qobject_cast<const QSpinBox*>(w)) return Kind::SpinInt;
    if (qobject_cast<const QAbstractSlider*>(w)) return Kind::Slider;
    if (qobject_cast<const QLineEdit*>(w)) return Kind::String;
    if (qobject_cast<const QPlainTextEdit*>(w)) return Kind::TextBox;
    if (qobject_cast<const QLabel*>(w)) {
        const QByteArray k = w->property("kind").toByteArray();
        if (k == "numeric") return Kind::Numeric;
        if (k == "led") return Kind::Led;
        if (k == "picture") return Kind::Picture;
        return Kind::Text;
    }
    if (qobject_cast<const QTabWidget*>(w)) return Kind::Tab;
    if (qobject_cast<const QProgressBar*>(w)) return Kind::Progress;
    // Tested by class name, which needs no header of the plot library here.
    if (w->inherits("QCustomPlot")) return Kind::Graph;
    return Kind::Other;
}

// True for widgets the program addresses by id, whether or not they have a callback. Event routing
// uses it to keep a click on such a control from counting as a click on the panel.
bool IsControlWidget(const QWidget* w) {
    return w->property(kPropDynamic).toBool() || S().nameSet.contains(w->objectName());
}

// The map is keyed by raw pointer, and a new widget can get the address of a deleted one. The
// answer therefore counts only if the panel entry still points at this very widget; otherwise it
// is 0.
int PanelHandleOf(QWidget* w) {
    State& s = S();
    const auto it = s.panelOf.constFind(w);
    if (it == s.panelOf.constEnd()) return 0;
    const auto p = s.panels.find(*it);
    return (p != s.panels.end() && p->second.widget == w) ? *it : 0;
}

// The pointer is good until the entry is erased. A callback may discard its panel, so copy what is
// needed before calling one.
Panel* FindPanel(int handle) {
    State& s = S();
    const auto it = s.panels.find(handle);
    if (it == s.panels.end() || !it->second.widget) return nullptr;
    return &it->second;
}

// Registers a widget and returns its new handle. With `owned` false, DiscardPanel forgets the
// panel but leaves the widget to its Qt parent.
int AddPanel(QWidget* w, int parent, bool owned, const QString& source) {
    State& s = S();
    const int h = s.nextPanel++;
    Panel p;
    p.widget = w;
    p.parent = parent;
    p.owned = owned;
    p.source = source;
    s.panels[h] = p;
    s.panelOf.insert(w, h);
    // The pointer serves as a bare key here, since the widget is already being destroyed. The
    // entry in `panels` stays with a null widget until a later DiscardPanel sweeps it out.
    QObject::connect(w, &QObject::destroyed, App(), [w] { S().panelOf.remove(w); });
    return h;
}

// Marks a callback as running for the length of a scope, also when the callback leaves early or
// starts a nested event loop.
struct Depth {
    Depth() { ++S().depth; }
    ~Depth() { --S().depth; }
};

// Calls the panel's callback with control id 0, meaning the panel itself. Returns its result, or 0
// if the panel is gone, has no callback or events are muted.
int DispatchPanel(int handle, int event, int data1 = 0, int data2 = 0) {
    Panel* p = FindPanel(handle);
    if (!p || !p->callback || S().quiet) return 0;
    // Copied first: the callback may discard this panel, which erases the entry `p` points to.
    const PanelCallback cb = p->callback;
    void* const data = p->data;
    Depth d;
    return cb(handle, 0, event, data, data1, data2);
}

// Does not look at the quiet counter; Fire does that for signals. Nothing of `b` is read once the
// callback has started, so the callback may replace or remove its own binding.
int DispatchControl(const Binding& b, int event, int data1 = 0, int data2 = 0) {
    if (!b.callback) return 0;
    Depth d;
    return b.callback(b.panel, b.control, event, b.data, data1, data2);
}

// The lookup without an error report, for places where a missing panel is a normal case.
// PanelWidget is the reporting one.
QWidget* PanelWidgetOrNull(int handle) {
    Panel* p = FindPanel(handle);
    return p ? p->widget.data() : nullptr;
}

// ---- where an input event goes ----

struct Target {
    QWidget* control = nullptr;  // bound control, or
    int panel = 0;               // panel background
};

// Walks from the widget hit up to its window. The first bound control wins, then the first panel.
// A registered control without a callback ends the search with no target, so its clicks do not
// pass for clicks on the panel. A disabled bound control also gives no target.
Target FindTarget(QWidget* w) {
    State& s = S();
    for (QWidget* x = w; x; x = x->parentWidget()) {
        if (s.bindings.contains(x)) {
            if (!x->isEnabled()) return {};
            return {x, 0};
        }
        // Has to come before the window test, because a top-level panel is a window as well.
        if (const int h = PanelHandleOf(x)) return {nullptr, h};
        if (IsControlWidget(x) || x->isWindow()) return {};
    }
    return {};
}

// A null `w` is outside of everything, so focus leaving the application counts as leaving the
// control and its panels.
bool Inside(const QWidget* w, const QWidget* container) {
    return w && container && (w == container || container->isAncestorOf(w));
}

// Qt hands an input event that a child ignored on to its parents; those
// deliveries must not count as a second click.
bool IsPropagated(QWidget* w, QEvent* e) {
    InputKey k;
    k.receiver = w;
    k.type = e->type();
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        k.stamp = ke->timestamp();
        k.code = ke->key();
    } else {
        auto* me = static_cast<QMouseEvent*>(e);
        k.stamp = me->timestamp();
        k.code = int(me->button());
        k.global = me->globalPosition();
    }
    InputKey& last = S().lastInput;
    // A repeat goes to an ancestor of the first receiver with the same type, time stamp, key or
    // button and position. Two real clicks on the same widget differ already by the receiver test
    // and are both counted.
    const bool same = last.receiver && last.receiver != w && last.receiver->parentWidget() &&
                      w->isAncestorOf(last.receiver) && last.type == k.type &&
                      last.stamp == k.stamp && last.code == k.code && last.global == k.global;
    // `last` keeps the first receiver on a repeat. Parent, grandparent and so on are then all
    // compared with the widget where the event began.
    if (same) return true;
    last = k;
    return false;
}

// The one event filter on the application. It sees input before the widgets do, so a callback that
// returns nonzero can swallow a click or key.
class Dispatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* obj, QEvent* e) override {
        const QEvent::Type t = e->type();
        switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::Close:
        case QEvent::Resize:
            break;
        default:
            return false;
        }
        if (!obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        // Closing and resizing concern the panel widget itself and need no search for a target.
        if (t == QEvent::Close || t == QEvent::Resize) return PanelWindowEvent(w, e);
        if (t == QEvent::ContextMenu) {
            // A right click is the help gesture: no edit menu over anything on a
            // panel, nor over a field inside a control (a spin box's line edit).
            for (QWidget* x = w; x; x = x->parentWidget())
                if (S().bindings.contains(x) || PanelHandleOf(x)) return true;
            return false;
        }
        // Checked before the target search: a child and its ancestors mostly lead to the same
        // control, which would get one click several times.
        if (IsPropagated(w, e)) return false;
        const Target tg = FindTarget(w);
        if (!tg.control && !tg.panel) return false;

        // For keys the data are key code and modifiers; for the mouse they are y and then x within
        // the panel. A click 30 pixels from the left and 12 from the top arrives as data1 = 12,
        // data2 = 30.
        int event = 0, d1 = 0, d2 = 0;
        QPointF global;
        if (t == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            event = kEventKeyPress;
            d1 = ke->key();
            d2 = int(ke->modifiers());
        } else {
            auto* me = static_cast<QMouseEvent*>(e);
            const bool dbl = t == QEvent::MouseButtonDblClick;
            if (me->button() == Qt::LeftButton)
                event = dbl ? kEventLeftDoubleClick : kEventLeftClick;
            else if (me->button() == Qt::RightButton)
                event = dbl ? kEventRightDoubleClick : kEventRightClick;
            else
                return false;
            global = me->globalPosition();
        }

        int result = 0;
        if (tg.control) {
            // A copy, because the callback may change the table of bindings.
            const Binding b = S().bindings.value(tg.control);
            if (t != QEvent::KeyPress) {
                if (QWidget* pw = PanelWidgetOrNull(b.panel)) {
                    const QPoint p = pw->mapFromGlobal(global.toPoint());
                    d1 = p.y();
                    d2 = p.x();
                }
            }
            // The callback may delete the control, and the Enter mark below must then be skipped.
            QPointer<QWidget> guard = tg.control;
            result = DispatchControl(b, event, d1, d2);
            // Marks an Enter that the callback let through. The editingFinished handler then
            // commits even an unchanged value, which it would not do on a mere loss of focus.
            if (!result && guard && t == QEvent::KeyPress && qobject_cast<QAbstractSpinBox*>(guard)) {
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) guard->setProperty(kPropEnter, true);
            }
        } else {
            if (t != QEvent::KeyPress) {
                if (QWidget* pw = PanelWidgetOrNull(tg.panel)) {
                    const QPoint p = pw->mapFromGlobal(global.toPoint());
                    d1 = p.y();
                    d2 = p.x();
                }
            }
            result = DispatchPanel(tg.panel, event, d1, d2);
        }
        // Nonzero from the callback stops Qt from handling the event further; 0 lets the widget
        // react as usual.
        return result != 0;
    }

private:
    static bool PanelWindowEvent(QWidget* w, QEvent* e) {
        const int h = PanelHandleOf(w);
        // A child panel learns of its closing too; sizes matter for windows only.
        if (!h || (!w->isWindow() && e->type() != QEvent::Close)) return false;
        Panel* p = FindPanel(h);
        // Without a callback the event is left to Qt, so such a window closes in the ordinary way.
        if (!p || !p->callback) return false;
        if (e->type() == QEvent::Close) {
            // The program decides what closing means; the panel stays until it hides or discards it.
            e->ignore();
            DispatchPanel(h, kEventClose);
            // The close request is used up even if the callback did nothing or events are muted.
            return true;
        }
        // Size changes before the panel is shown are not reported. The event goes on to the widget
        // in either case, which needs it for its layout.
        if (w->isVisible()) DispatchPanel(h, kEventPanelSize);
        return false;
    }
};

// Reports lost focus to the innermost control around the old focus widget and to each panel the
// focus has left. Moving between two fields of one panel therefore reaches the control but not the
// panel.
void OnFocusChanged(QWidget* old, QWidget* now) {
    State& s = S();
    if (!old || s.tearingDown || s.quiet) return;
    QPointer<QWidget> control;
    std::vector<int> panels;
    bool controlSeen = false;
    for (QWidget* x = old; x; x = x->parentWidget()) {
        // Only the innermost control counts. If that one has no callback, an outer control around
        // it gets nothing.
        if (!controlSeen && (s.bindings.contains(x) || IsControlWidget(x))) {
            controlSeen = true;
            if (s.bindings.contains(x) && !Inside(now, x)) control = x;
        }
        if (const int h = PanelHandleOf(x)) {
            if (!Inside(now, x)) panels.push_back(h);
        }
        if (x->isWindow()) break;
    }
    // Receivers are collected first and called afterwards, since a callback may hide, discard or
    // re-parent what the loop walks over. Panels follow the control, inner before outer, by
    // handle, so one that has gone is skipped.
    if (control) Fire(control, kEventLostFocus);
    for (int h : panels) DispatchPanel(h, kEventLostFocus);
}

// Installs the event filter once; a second one would double each click. The dispatcher is a child
// of the application, so its QPointer turns null with it and a later application gets a new one.
// False without a QApplication.
bool EnsureDispatcher() {
    QApplication* app = App();
    if (!app) return false;
    State& s = S();
    if (!s.dispatcher) {
        auto* d = new Dispatcher(app);
        app->installEventFilter(d);
        QObject::connect(app, &QApplication::focusChanged, d, &OnFocusChanged);
        s.dispatcher = d;
    }
    return true;
}

// ---- spin boxes that report arrow steps ----

void OnStepped(QAbstractSpinBox* sb, double value) {
    if (S().quiet) return;
    if (sb->property(kPropLast).toDouble() == value) return;
    // Stored before firing, so the editingFinished signal that comes when the focus leaves finds
    // the value already reported.
    sb->setProperty(kPropLast, value);
    Fire(sb, kEventCommit);
}

// A spin box that commits on every arrow step.
template <class Base>
class StepSpin final : public Base {
public:
    using Base::Base;
    void stepBy(int steps) override {
        // The base class changes the value first and thereby sends the value-changed event, so the
        // commit comes after it.
        Base::stepBy(steps);
        OnStepped(this, this->value());
    }
};
using StepSpinBox = StepSpin<QSpinBox>;
using StepDoubleSpinBox = StepSpin<QDoubleSpinBox>;

// Builds the spin boxes of a form as the step-reporting classes above and the plot through
// NewGraphWidget. Other classes are left to Qt.
class FormLoader final : public QUiLoader {
public:
    using QUiLoader::QUiLoader;
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* w = nullptr;
        if (className == QLatin1String("QCustomPlot"))
            w = NewGraphWidget(parent);
        else if (className == QLatin1String("QSpinBox"))
            w = new StepSpinBox(parent);
        else if (className == QLatin1String("QDoubleSpinBox"))
            w = new StepDoubleSpinBox(parent);
        else
            return QUiLoader::createWidget(className, parent, name);
        // The base class names the widgets it creates; these have to be named here, or Control
        // could not find them by object name.
        w->setObjectName(name);
        return w;
    }
};

double SpinValue(const QAbstractSpinBox* sb) {
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(sb)) return d->value();
    if (auto* i = qobject_cast<const QSpinBox*>(sb)) return i->value();
    return 0;
}

// A value set from code is neither a change nor a commit still to report.
void SyncSpin(QAbstractSpinBox* sb) {
    sb->setProperty(kPropLast, SpinValue(sb));
    sb->setProperty(kPropShown, SpinValue(sb));
}

// ---- looks ----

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
        // Base 0 lets the prefix decide: "0x10" is 16, "16" is 16 and "010" is octal 8.
        const int x = t.toInt(&ok, 0);
        return ok ? x : fallback;
    }
    bool ok = false;
    const int x = v.toInt(&ok);
    return ok ? x : fallback;
}

// Decimals shown: a double spin box knows its own, other widgets have the property "precision",
// limited to 0..15. Without it the result is 0, so indicators show whole numbers.
int PrecisionOf(const QWidget* w) {
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w)) return d->decimals();
    bool ok = false;
    const int p = w->property("precision").toInt(&ok);
    return ok ? std::clamp(p, 0, 15) : 0;
}

// `prop` names the property that remembers the colour, so that each attribute reads back its own
// value. An unchanged colour returns early and saves the palette update.
void SetBackground(QWidget* w, int rgb, const char* prop) {
    const QVariant old = w->property(prop);
    if (old.isValid() && old.toInt() == rgb) return;
    w->setProperty(prop, rgb);
    QPalette pal = w->palette();
    const QColor c = ToColor(rgb);
    // Widgets paint their background with different palette roles, so three are set: Window for
    // labels and panels, Base for entry fields, Button for buttons.
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
    // A child widget such as a label is otherwise transparent, and the colour would not show.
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

// 3.14159 with precision 2 shows as "3.14", while the property keeps the full number for
// GetNumber.
void RenderNumeric(QLabel* l) {
    l->setText(QString::number(l->property(kPropValue).toDouble(), 'f', PrecisionOf(l)));
}

// The LED is a label whose background is its light. The colour is stored as the text background
// colour, so reading that attribute gives the colour now lit.
void RenderLed(QLabel* l) {
    const bool on = l->property(kPropValue).toInt() != 0;
    SetBackground(l, on ? ColorProperty(l, "onColor", 0x00FF00) : ColorProperty(l, "offColor", 0x606060),
                  kPropBgColor);
}

// The caption of a control is the label that has it as its buddy in the form. Null if there is
// none.
QLabel* Caption(QWidget* w) {
    State& s = S();
    // A cached label counts only while it lives and still has this control as its buddy; otherwise
    // the window is searched again.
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

// ---- text boxes ----

QStringList Lines(const QString& text, bool* trailing) {
    *trailing = text.endsWith('\n');
    // Splitting an empty text would give one empty line; an empty box has none.
    if (text.isEmpty()) return {};
    // "a\nb\n" splits into "a", "b" and an empty rest. The rest is dropped, which leaves two lines
    // and `trailing` true, so that the callers can put the final line break back.
    QStringList l = text.split('\n');
    if (*trailing) l.removeLast();
    return l;
}

// Adds no line break of its own: consecutive texts join on one line unless they carry one.
void AppendText(QPlainTextEdit* e, const QString& t) {
    QString text = t;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A cursor of its own has no selection, so text the user has marked is not replaced.
    QTextCursor c(e->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    if (QScrollBar* sb = e->verticalScrollBar()) sb->setValue(sb->maximum());
}

// ---- values ----

int ItemValue(const QComboBox* c, int i) {
    const QVariant d = c->itemData(i);
    bool ok = false;
    const int v = d.toInt(&ok);
    return d.isValid() && ok ? v : i;
}

// The first match wins if several items share a value; -1 if none has it.
int IndexOfValue(const QComboBox* c, int v) {
    for (int i = 0; i < c->count(); ++i)
        if (ItemValue(c, i) == v) return i;
    return -1;
}

// 15 significant digits hide binary rounding: the sum of 0.1 and 0.2 comes out as "0.3".
QString NumberText(double v) { return QString::number(v, 'g', 15); }

// Text is trimmed and must be a number as a whole, so an empty text fails. Variants of other types
// are taken as numbers without a test; the callers pass int, double or QString.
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

// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3, and limits the result to the range of
// int.
int RoundToInt(double d) {
    // Written as a negated comparison so that NaN, for which each comparison is false, ends here
    // as INT_MIN and does not reach lround.
    if (!(d > double(INT_MIN))) return INT_MIN;
    if (!(d < double(INT_MAX))) return INT_MAX;
    return int(std::lround(d));
}

QString Describe(QWidget* w) { return QStringLiteral("control %1").arg(w->objectName()); }

int NotANumber(QWidget* w, const QVariant& v) {
    return Fail(kErrValue, QStringLiteral("%1: \"%2\" is not a number").arg(Describe(w), v.toString()));
}

// `what` completes the sentence after the control's name and class, as in "is no text box".
int WrongKind(QWidget* w, const char* what) {
    return Fail(kErrWidgetType, QStringLiteral("%1 (%2) %3")
                                    .arg(Describe(w), QLatin1String(w->metaObject()->className()),
                                         QLatin1String(what)));
}

// Sets a control's value in the way of its kind, taking number or text where the kind allows both.
// The Quiet object lasts for the whole function, so callbacks do not hear of values the program
// sets itself.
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
        // A text selects the item with exactly that label; a number selects by item value, not by
        // position.
        if (v.typeId() == QMetaType::QString) {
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
        // Noted as committed, otherwise leaving the field later would report the program's own
        // text as an entry by the user.
        c->setProperty(kPropLast, c->currentText());
        return kOk;
    }
    case Kind::SpinInt:
    case Kind::SpinReal: {
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        auto* sb = static_cast<QAbstractSpinBox*>(w);
        if (auto* i = qobject_cast<QSpinBox*>(w))
            i->setValue(RoundToInt(d));
        else
            static_cast<QDoubleSpinBox*>(w)->setValue(d);
        // Must follow setValue, since it records the value as limited and rounded by the spin box.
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
    case Kind::Numeric:
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        w->setProperty(kPropValue, d);
        RenderNumeric(static_cast<QLabel*>(w));
        return kOk;
    case Kind::Text:
        static_cast<QLabel*>(w)->setText(AsText(v));
        // No layout sizes a run-time message, so it has to grow with its text.
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    case Kind::Led:
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        // Stored as 1 or 0, so GetNumber returns those and not the number passed in.
        w->setProperty(kPropValue, d != 0 ? 1 : 0);
        RenderLed(static_cast<QLabel*>(w));
        return kOk;
    case Kind::TextBox:
        // Values are appended to a text box, not put in place of its content; ResetTextBox
        // replaces it.
        AppendText(static_cast<QPlainTextEdit*>(w), AsText(v));
        return kOk;
    case Kind::Tab: {
        auto* t = static_cast<QTabWidget*>(w);
        if (!AsNumber(v, &d)) return NotANumber(w, v);
        const int i = RoundToInt(d);
        // Checked here so that the caller gets an error for a missing page.
        if (i < 0 || i >= t->count())
            return Fail(kErrIndex, QStringLiteral("%1 has no page %2").arg(Describe(w)).arg(i));
        t->setCurrentIndex(i);
        return kOk;
    }
    default:
        return WrongKind(w, "holds no value");
    }
}

// Reads a control as a number. Kinds that hold text leave the switch with `ok` telling whether it
// was a number; those that have a number return directly.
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
        // With nothing selected there is no value to give, and `*out` is left as it was.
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
        const QVariant v = w->property(kPropValue);
        const QString t = static_cast<QLabel*>(w)->text().trimmed();
        *out = v.isValid() ? v.toDouble() : t.isEmpty() ? 0.0 : t.toDouble(&ok);
        break;
    }
    case Kind::Led:
        *out = w->property(kPropValue).toInt();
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
    // `*out` is set to 0 here because the failed conversions above have already written to it.
    if (!ok) {
        *out = 0;
        return Fail(kErrValue, Describe(w) + QStringLiteral(" does not show a number"));
    }
    return kOk;
}

// Reads a control as text. Kinds without a text of their own are read by GetNumber and formatted.
// An empty selection gives an empty text here, where GetNumber reports an error.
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

// ---- attributes ----

bool IsTextAttribute(int a) { return a == kAttrLabelText || a == kAttrHoverText || a == kAttrFontName; }

// Changes one attribute with events muted. The value's type must fit the attribute; numbers for
// text attributes and texts for numeric ones are refused, not converted.
int SetAttribute(int panel, QWidget* w, int attr, const QVariant& v) {
    Quiet q;
    const bool text = v.typeId() == QMetaType::QString;
    if (IsTextAttribute(attr) != text)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 takes %3")
                                       .arg(Describe(w)).arg(attr)
                                       .arg(IsTextAttribute(attr) ? "a text" : "a number"));
    // `d` keeps the fraction for the limits of double spin boxes; the other numeric attributes use
    // `n`, rounded and limited to int.
    const double d = text ? 0.0 : v.toDouble();
    const int n = RoundToInt(d);
    switch (attr) {
    case kAttrDimmed:
        // Dimmed is the opposite of enabled: any nonzero number disables. The caption follows its
        // control, as it does for visibility.
        w->setEnabled(n == 0);
        if (QLabel* c = Caption(w)) c->setEnabled(n == 0);
        return kOk;
    case kAttrVisible:
        w->setVisible(n != 0);
        if (QLabel* c = Caption(w)) c->setVisible(n != 0);
        return kOk;
    case kAttrLabelText: {
        const QString t = v.toString();
        // The label text goes to the caption if the control has one, else to the control's own
        // text or title. Other widgets keep it as accessible name, so it can still be read back.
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
        if (n < 0 || n > 15)
            return Fail(kErrValue, QStringLiteral("%1: precision %2 is outside 0..15").arg(Describe(w)).arg(n));
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
            ds->setDecimals(n);
            // Fewer decimals can change the value itself, 1.26 becoming 1.3 with one decimal; that
            // must not be reported as an entry later.
            SyncSpin(ds);
            return kOk;
        }
        if (KindOf(w) != Kind::Numeric) return WrongKind(w, "has no precision");
        // The same property a form can set; PrecisionOf reads it in both cases.
        w->setProperty("precision", n);
        RenderNumeric(static_cast<QLabel*>(w));
        return kOk;
    case kAttrHoverText:
        w->setToolTip(v.toString());
        return kOk;
    case kAttrMinValue:
    case kAttrMaxValue: {
        const bool min = attr == kAttrMinValue;
        if (auto* ds = qobject_cast<QDoubleSpinBox*>(w)) {
            min ? ds->setMinimum(d) : ds->setMaximum(d);
            // A new limit may push the current value to the limit, so the value is noted again.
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
        // Positions are counted from the panel, but move() works in the direct parent. The
        // difference is the same in both: a control at panel x 50 and parent x 20 that is set to
        // 60 gets a step of 10 and moves to parent x 30.
        const QPoint at = pw ? w->mapTo(pw, QPoint(0, 0)) : w->pos();
        const QPoint delta = attr == kAttrLeft ? QPoint(n - at.x(), 0) : QPoint(0, n - at.y());
        w->move(w->pos() + delta);
        return kOk;
    }
    case kAttrWidth:
    case kAttrHeight:
        // Zero is allowed here, unlike for the size of a panel.
        if (n < 0) return Fail(kErrValue, QStringLiteral("%1: negative size %2").arg(Describe(w)).arg(n));
        attr == kAttrWidth ? w->resize(n, w->height()) : w->resize(w->width(), n);
        return kOk;
    case kAttrFontName: {
        QFont f = w->font();
        // The dialog font is the desktop's own; the name is kept for the reader.
        const QString name = v.toString();
        f.setFamily(name == QLatin1String(kDialogFont) ? QApplication::font().family() : name);
        w->setProperty(kPropFontName, name);
        w->setFont(f);
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    }
    case kAttrFontSize: {
        if (n <= 0) return Fail(kErrValue, QStringLiteral("%1: font size %2").arg(Describe(w)).arg(n));
        QFont f = w->font();
        // The size is in pixels, so it does not depend on the resolution of the screen.
        f.setPixelSize(n);
        w->setFont(f);
        if (w->property(kPropDynamic).toBool()) w->adjustSize();
        return kOk;
    }
    default:
        return Fail(kErrAttribute, QStringLiteral("%1: unknown attribute %2").arg(Describe(w)).arg(attr));
    }
}

// Reads one attribute. The type put into `*out`, QString or a number, tells the overloads of
// GetCtrlAttribute whether the caller asked for the fitting one.
int GetAttribute(int panel, QWidget* w, int attr, QVariant* out) {
    switch (attr) {
    // Asks whether this control itself was disabled. isEnabled() would also be false for a control
    // that is merely on a disabled panel.
    case kAttrDimmed:
        *out = w->testAttribute(Qt::WA_ForceDisabled) ? 1 : 0;
        return kOk;
    // Likewise the control's own setting: a control on a panel not yet shown still counts as
    // visible.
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
        // Gives back the name the program set, which can differ from the family in use when that
        // name was kDialogFont.
        const QVariant v = w->property(kPropFontName);
        *out = v.isValid() ? v.toString() : w->font().family();
        return kOk;
    }
    case kAttrFontSize:
        *out = w->font().pixelSize() > 0 ? w->font().pixelSize() : QFontInfo(w->font()).pixelSize();
        return kOk;
    default:
        return Fail(kErrAttribute, QStringLiteral("%1: unknown attribute %2").arg(Describe(w)).arg(attr));
    }
}

// Control plus a check of the class, for the list functions. Both the fixed and the editable
// drop-down are accepted. On null, `*st` holds the error already recorded.
QComboBox* Ring(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* c = qobject_cast<QComboBox*>(w);
    if (!c) *st = WrongKind(w, "is no drop-down list");
    return c;
}

QPlainTextEdit* TextBox(int panel, int control, int* st) {
    QWidget* w = Control(panel, control, st);
    if (!w) return nullptr;
    auto* e = qobject_cast<QPlainTextEdit*>(w);
    if (!e) *st = WrongKind(w, "is no text box");
    return e;
}

// Item changes of an editable combo box must not replace what the user typed.
struct KeepEditText {
    // Remembers the typed text; the destructor puts it back after the items have changed. A list
    // that is not editable shows its current item and is left alone.
    explicit KeepEditText(QComboBox* c) : combo(c), text(c->isEditable() ? c->currentText() : QString()) {}
    ~KeepEditText() {
        if (combo && combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
    }
    QPointer<QComboBox> combo;
    QString text;
};

int LoadFail(int code, const QString& text) {
    S().lastLoadError = text.toLocal8Bit();
    return Fail(code, text);
}

// Copies `bytes` cut to size - 1 (size > 0) and terminated.
int CopyBytes(const QByteArray& bytes, char* buffer, int size) {
    const int n = std::min<int>(int(bytes.size()), size - 1);
    std::copy_n(bytes.constData(), n, buffer);
    buffer[n] = '\0';
    return kOk;
}

// Canonical paths resolve links and "..", so different spellings of one file compare equal. They
// are empty for a missing file, which then equals nothing.
bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// Builds the whole widget tree of a form; the caller owns the returned root. On failure the result
// is null and `*st` holds the code.
QWidget* ReadForm(const QString& path, int* st) {
    QFile f(path);
    if (!f.exists()) {
        *st = LoadFail(kErrFile, QStringLiteral("form file %1 does not exist").arg(path));
        return nullptr;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *st = LoadFail(kErrFile, QStringLiteral("cannot open form file %1: %2").arg(path, f.errorString()));
        return nullptr;
    }
    FormLoader loader;
    // Relative paths inside the form are resolved from the folder of the form file and not from
    // the program's current one.
    loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
    QWidget* root = loader.load(&f, nullptr);
    if (!root) {
        QString why = loader.errorString();
        if (why.isEmpty()) why = QStringLiteral("not a valid form");
        *st = LoadFail(kErrForm, QStringLiteral("cannot load form file %1: %2").arg(path, why));
        return root;
    }
    // A form cannot store item data: drop-downs carry their item values in
    // the property "itemValues" ("0,2,4,8"), in item order.
    for (QComboBox* c : root->findChildren<QComboBox*>()) {
        const QStringList values = c->property("itemValues").toString().split(',', Qt::SkipEmptyParts);
        // Runs to the shorter of both lists. Items without a value, or with one that is no
        // integer, keep their index as value through ItemValue.
        for (int i = 0; i < values.size() && i < c->count(); ++i) {
            bool ok = false;
            const int v = values[i].trimmed().toInt(&ok);
            if (ok) c->setItemData(i, v);
        }
    }
    return root;
}

// A form can hold one panel inside another. The inner one stays hidden until the program loads and
// displays it as a panel of its own.
void HideSubPanels(QWidget* w) {
    for (const QString& name : PanelNames())
        if (QWidget* c = w->findChild<QWidget*>(name)) c->hide();
}

}  // namespace

// ---- detail ----

namespace detail {

// Records the text and returns the code, so callers can write `return Fail(...)`. Misuse by the
// program, such as a wrong handle or type, is also logged. Errors that data or files can cause,
// such as a bad value or index, are only recorded.
int Fail(int code, const QString& text) {
    S().lastError = text.toLocal8Bit();
    switch (code) {
    case kErrNoApplication:
    case kErrPanel:
    case kErrControl:
    case kErrWidgetType:
    case kErrAttribute:
    case kErrArgument:
        qWarning("ui: %s", S().lastError.constData());
        break;
    default:
        break;
    }
    return code;
}

QWidget* PanelWidget(int panel, int* status) {
    if (QWidget* w = PanelWidgetOrNull(panel)) {
        *status = kOk;
        return w;
    }
    *status = Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    return nullptr;
}

// Turns a panel handle and a control id into a widget: first the panel's cache, then a search by
// registered name below the panel widget, whose result is cached. On null, `*status` tells whether
// the panel, the id or the widget was missing.
QWidget* Control(int panel, int control, int* status) {
    Panel* p = FindPanel(panel);
    if (!p) {
        *status = Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
        return nullptr;
    }
    if (const auto it = p->controls.constFind(control); it != p->controls.constEnd()) {
        if (*it) {
            *status = kOk;
            return *it;
        }
        // The widget has been deleted since; the entry goes, and the search below may find a new
        // one of the same name.
        p->controls.remove(control);
    }
    State& s = S();
    const auto n = s.names.constFind(control);
    if (n == s.names.constEnd()) {
        *status = Fail(kErrControl, QStringLiteral("control id %1 is not in the registered id table").arg(control));
        return nullptr;
    }
    QWidget* w = p->widget->findChild<QWidget*>(*n);
    if (!w) {
        *status = Fail(kErrControl, QStringLiteral("control %1 (id %2) is not on panel %3 (%4)")
                                        .arg(*n).arg(control).arg(panel).arg(p->widget->objectName()));
        return nullptr;
    }
    p->controls.insert(control, w);
    *status = kOk;
    return w;
}

// Objects may overlap, as when SetActiveTabPage ends in SetValue: events flow again after the last
// one is gone.
Quiet::Quiet() { ++S().quiet; }
Quiet::~Quiet() { --S().quiet; }

// Sends an event made from a signal to the control's callback. Returns 0 without a call if events
// are muted or the control has no binding, so signals may stay connected after a callback is
// removed.
int Fire(QWidget* w, int event, int data1, int data2) {
    State& s = S();
    if (s.quiet) return 0;
    const auto it = s.bindings.constFind(w);
    if (it == s.bindings.constEnd()) return 0;
    return DispatchControl(*it, event, data1, data2);
}

// Connects the Qt signals of a control once, however often its callback is replaced. The handlers
// look up the binding when they fire. They turn the signals of each widget class into value
// changes, sent while something changes, and commits, sent when the user is done.
void ConnectSignals(QWidget* w) {
    if (!w->property(kPropWired).toBool()) {
        w->setProperty(kPropWired, true);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // clicked comes from the user and not from setChecked. A plain button sends a commit;
            // a checkable one a value change and then a commit, both with its new state as data1.
            QObject::connect(b, &QAbstractButton::clicked, b, [b](bool on) {
                if (!b->isCheckable()) {
                    Fire(b, kEventCommit);
                    return;
                }
                // The first callback may delete the button, and the second event is then dropped.
                QPointer<QAbstractButton> g(b);
                Fire(b, kEventValueChanged, on);
                if (g) Fire(b, kEventCommit, on);
            });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setProperty(kPropLast, c->currentText());
            QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int i) {
                if (!c->isEditable()) Fire(c, kEventValueChanged, i);
            });
            // activated means that the user picked an item. It also comes when the same item is
            // picked again, and so does the commit.
            QObject::connect(c, &QComboBox::activated, c, [c](int i) {
                if (S().quiet) return;
                // The picked text counts as reported, or leaving the edit field would commit it a
                // second time.
                if (c->isEditable()) c->setProperty(kPropLast, c->currentText());
                Fire(c, kEventCommit, i);
            });
        } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
            SyncSpin(sb);
            // Enter makes Qt report the typed value once more; only changes count.
            auto changed = [sb](double v) {
                if (S().quiet || sb->property(kPropShown).toDouble() == v) return;
                sb->setProperty(kPropShown, v);
                // data1 is the rounded value, 3 for 2.6; a callback that needs the fraction reads
                // the control.
                Fire(sb, kEventValueChanged, RoundToInt(v));
            };
            if (auto* is = qobject_cast<QSpinBox*>(sb))
                QObject::connect(is, &QSpinBox::valueChanged, is, [changed](int v) { changed(v); });
            else if (auto* ds = qobject_cast<QDoubleSpinBox*>(sb))
                QObject::connect(ds, &QDoubleSpinBox::valueChanged, ds, changed);
            // Comes on Enter and on loss of focus. Enter commits in any case; a loss of focus only
            // if the value differs from the last commit.
            QObject::connect(sb, &QAbstractSpinBox::editingFinished, sb, [sb] {
                if (S().quiet) return;
                const bool enter = sb->property(kPropEnter).toBool();
                // Cleared right away, so the mark is good for one Enter and does not turn the next
                // loss of focus into a commit.
                sb->setProperty(kPropEnter, false);
                const double v = SpinValue(sb);
                if (!enter && sb->property(kPropLast).toDouble() == v) return;
                sb->setProperty(kPropLast, v);
                Fire(sb, kEventCommit);
            });
        } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
            QObject::connect(sl, &QAbstractSlider::valueChanged, sl, [sl](int v) {
                QPointer<QAbstractSlider> g(sl);
                Fire(sl, kEventValueChanged, v);
                // During a drag the slider reports value changes alone and commits once on
                // release. A step by key, wheel or click has no release, so its commit follows at
                // once.
                if (g && !sl->isSliderDown()) Fire(sl, kEventCommit, v);
            });
            QObject::connect(sl, &QAbstractSlider::sliderReleased, sl,
                             [sl] { Fire(sl, kEventCommit, sl->value()); });
        } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
            le->setProperty(kPropLast, le->text());
            QObject::connect(le, &QLineEdit::returnPressed, le, [le] {
                if (S().quiet) return;
                // Qt sends editingFinished right after returnPressed. Because the text is noted
                // here, the handler below sees no difference and Enter gives one commit. Noting it
                // before Fire also covers a callback that moves the focus.
                le->setProperty(kPropLast, le->text());
                Fire(le, kEventCommit);
            });
            QObject::connect(le, &QLineEdit::editingFinished, le, [le] {
                if (S().quiet || le->property(kPropLast).toString() == le->text()) return;
                le->setProperty(kPropLast, le->text());
                Fire(le, kEventCommit);
            });
        }
    }
    // The edit field of a combo box exists only while it is editable.
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit() && !c->lineEdit()->property(kPropWired).toBool()) {
        QLineEdit* le = c->lineEdit();
        le->setProperty(kPropWired, true);
        QObject::connect(le, &QLineEdit::editingFinished, c, [c] {
            if (S().quiet || !c->isEditable()) return;
            const QString t = c->currentText();
            if (t == c->property(kPropLast).toString()) return;
            c->setProperty(kPropLast, t);
            // data1 is the index of the current item, which need not match the typed text.
            Fire(c, kEventCommit, c->currentIndex());
        });
    }
}

// Text leaves the layer with one byte per character, so a cut does not split a character.
int ToBuffer(const QString& text, char* buffer, int size) {
    if (!buffer || size <= 0) return Fail(kErrArgument, QStringLiteral("no text buffer (size %1)").arg(size));
    return CopyBytes(text.toLatin1(), buffer, size);
}

// For file names, encoded as the file system expects them, where ToBuffer is for texts on display.
int PathToBuffer(const QString& path, char* buffer, int size) {
    if (!buffer || size <= 0) return Fail(kErrArgument, QStringLiteral("no path buffer (size %1)").arg(size));
    return CopyBytes(QFile::encodeName(path), buffer, size);
}

}  // namespace detail

// ---- public ----

const char* LastErrorText() { return S().lastError.constData(); }
const char* LastLoadError() { return S().lastLoadError.constData(); }

// Adds to the table; an id given again gets the new name. Entries without a name are skipped, and
// a null table adds nothing.
void RegisterControls(const ControlEntry* table, std::size_t n) {
    State& s = S();
    for (std::size_t i = 0; table && i < n; ++i) {
        if (!table[i].objectName) continue;
        const QString name = QString::fromLatin1(table[i].objectName);
        s.names.insert(table[i].id, name);
        s.nameSet.insert(name);
    }
    // Cached widgets may belong to a former name. This also drops the ids of run-time messages, so
    // registration comes before NewTextMessage.
    for (auto& [h, p] : s.panels) p.controls.clear();
}

// A layout holds nested layouts as items, so the search goes down through them.
bool InLayout(const QLayout* layout, const QWidget* w) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || InLayout(item->layout(), w)) return true;
    }
    return false;
}

// Placed freely on a panel, outside its layout (the logo, the HelpPanel).
bool IsFree(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent && !w->isWindow() && !InLayout(parent->layout(), w);
}

// The form builder makes a panel's free controls before those of its layout,
// which would then cover them: they go back on top, in their form order.
void RaiseFreeControls(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // findChildren leaves out the root, whose own free controls matter as well.
    all.prepend(root);
    for (QWidget* parent : all) {
        if (!parent->layout()) continue;
        for (QObject* o : parent->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            if (c && IsFree(c)) c->raise();
        }
    }
}

// A control marked passClicks in the form lets clicks through to its panel
// and takes no focus: the panel's callback sees every click on it.
void PassClicksToPanels(QWidget* root) {
    for (QWidget* c : root->findChildren<QWidget*>()) {
        if (!c->property("passClicks").toBool()) continue;
        c->setAttribute(Qt::WA_TransparentForMouseEvents);
        c->setFocusPolicy(Qt::NoFocus);
        // In a scroll area the viewport receives the mouse, so it needs the attribute too.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(c)) area->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// Makes the panel named by `resourceId` from a form and returns its handle, still hidden until
// DisplayPanel. Parent 0 makes a window, another handle a child panel. Failures give an error code
// with the reason in LastLoadError.
int LoadPanel(int parentPanel, const char* formPath, int resourceId) {
    if (!App()) return LoadFail(kErrNoApplication, QStringLiteral("no QApplication: create it before loading panels"));
    const QString name = PanelNames().value(resourceId);
    if (name.isEmpty()) return LoadFail(kErrArgument, QStringLiteral("no panel has resource id %1").arg(resourceId));
    const QString path = FromPath(formPath);
    if (path.isEmpty()) return LoadFail(kErrArgument, QStringLiteral("no form file name given"));
    QWidget* parentW = nullptr;
    if (parentPanel != 0) {
        parentW = PanelWidgetOrNull(parentPanel);
        if (!parentW) return LoadFail(kErrPanel, QStringLiteral("parent panel %1 does not exist").arg(parentPanel));
    }
    EnsureDispatcher();

    QWidget* w = nullptr;
    // The parent may come from the same file and already contain this panel. That instance is
    // used, unless it has a handle already; then the form is read anew and gives a second copy.
    if (parentW && SameFile(S().panels[parentPanel].source, path)) {
        QWidget* c = parentW->findChild<QWidget*>(name);
        if (c && !PanelHandleOf(c)) w = c;
    }
    if (!w) {
        int st = kOk;
        QWidget* root = ReadForm(path, &st);
        if (!root) return st;
        if (root->objectName() == name) {
            w = root;
            // Qt::Widget takes away the window flag, so the form's root becomes a plain child of
            // the parent panel.
            if (parentW) w->setParent(parentW, Qt::Widget);
        } else {
            w = root->findChild<QWidget*>(name);
            if (!w) {
                delete root;
                return LoadFail(kErrForm, QStringLiteral("form file %1 has no panel %2").arg(path, name));
            }
            // The panel must leave the tree before the root is deleted, or it would be deleted
            // with it.
            w->setParent(parentW, parentW ? Qt::Widget : Qt::Window);
            delete root;
        }
    }
    HideSubPanels(w);
    PassClicksToPanels(w);
    RaiseFreeControls(w);
    w->hide();
    S().lastLoadError.clear();
    const QString source = QFileInfo(path).absoluteFilePath();
    // Owned in each case, also when the widget was found inside its parent: DiscardPanel deletes
    // it.
    return AddPanel(w, parentPanel, true, source);
}

// Gives a page of a tab control a panel handle, so that it can have a callback and have its
// controls looked up. Asking again for the same page returns the same handle.
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle) {
    int st = kOk;
    QWidget* w = Control(panel, tabControl, &st);
    if (!w) return st;
    auto* tab = qobject_cast<QTabWidget*>(w);
    if (!tab) return WrongKind(w, "is no tab control");
    if (!pageHandle) return Fail(kErrArgument, QStringLiteral("no place for the page handle"));
    if (pageIndex < 0 || pageIndex >= tab->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no page %2").arg(Describe(w)).arg(pageIndex));
    QWidget* page = tab->widget(pageIndex);
    int h = PanelHandleOf(page);
    // Not owned: the page belongs to the tab widget, and discarding its handle leaves it in place.
    if (!h) h = AddPanel(page, panel, false, QString());
    *pageHandle = h;
    return kOk;
}

int SetActiveTabPage(int panel, int tabControl, int pageIndex) {
    int st = kOk;
    QWidget* w = Control(panel, tabControl, &st);
    if (!w) return st;
    if (!qobject_cast<QTabWidget*>(w)) return WrongKind(w, "is no tab control");
    // Goes through SetValue for its range check and for its Quiet, so switching pages from code
    // sends no events.
    return SetValue(w, pageIndex);
}

int GetActiveTabPage(int panel, int tabControl, int* pageIndex) {
    int st = kOk;
    QWidget* w = Control(panel, tabControl, &st);
    if (!w) return st;
    auto* tab = qobject_cast<QTabWidget*>(w);
    if (!tab) return WrongKind(w, "is no tab control");
    if (!pageIndex) return Fail(kErrArgument, QStringLiteral("no place for the page index"));
    *pageIndex = tab->currentIndex();
    return kOk;
}

// Shows a panel and brings it to the front, with events muted so that the focus change it causes
// is not reported.
int DisplayPanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    Quiet q;
    // QTabWidget keeps its pages in an inner QStackedWidget. A page is shown by selecting its tab;
    // showing the widget itself would not switch the page.
    if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
        if (auto* tab = qobject_cast<QTabWidget*>(stack->parentWidget())) {
            tab->setCurrentWidget(w);
            return kOk;
        }
    }
    w->show();
    w->raise();
    if (w->isWindow()) w->activateWindow();
    // A child panel that takes focus gets it, so that it learns when the user
    // turns to something else.
    else if (w->focusPolicy() != Qt::NoFocus) w->setFocus(Qt::OtherFocusReason);
    return kOk;
}

int HidePanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    // Events are not muted here: if the focus moves away because of the hiding, the callbacks hear
    // of it.
    w->hide();
    return kOk;
}

// Forgets a panel and the panels inside it, and deletes the widget if the layer owns it. Their
// handles are invalid from then on, even when the widget itself lives a little longer.
int DiscardPanel(int panel) {
    State& s = S();
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    // Copied out because the loop erases the entry `p` points to.
    QPointer<QWidget> w = p->widget;
    const bool owned = p->owned;
    for (auto it = s.panels.begin(); it != s.panels.end();) {
        QWidget* x = it->second.widget;
        // Takes entries whose widget has died as well. Since the entries go before the widget,
        // events sent during its destruction find no panel.
        if (it->first == panel || !x || (w && w->isAncestorOf(x))) {
            if (x) s.panelOf.remove(x);
            it = s.panels.erase(it);
        } else {
            ++it;
        }
    }
    if (owned && w) {
        if (s.depth > 0) {
            // A callback of this panel may still be on the stack.
            w->hide();
            // Deletion waits for the event loop; until then the hidden widget is still a valid
            // object for the code that returns into it.
            w->deleteLater();
        } else {
            // Deleting the widget that has the focus makes Qt move the focus, and OnFocusChanged
            // would walk through half-destroyed parents.
            ++s.tearingDown;
            delete w.data();
            --s.tearingDown;
        }
    }
    return kOk;
}

// A window is activated; a child panel can only take the keyboard focus. Unlike DisplayPanel this
// shows nothing and lets lost-focus events through.
int SetActivePanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (w->isWindow()) {
        w->raise();
        w->activateWindow();
    } else {
        w->setFocus(Qt::OtherFocusReason);
    }
    return kOk;
}

// Lets a key act as a click on a control: the callback gets a left click and then a commit. Each
// call adds a shortcut and replaces none.
int SetCtrlShortcut(int panel, int control, const char* keySequence) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    const QKeySequence keys(FromBytes(keySequence));
    if (keys.isEmpty()) return Fail(kErrValue, QStringLiteral("no key sequence in \"%1\"").arg(FromBytes(keySequence)));
    // A child of the window, so the key works wherever the focus is in that window and the
    // shortcut is deleted with it.
    auto* sc = new QShortcut(keys, w->window());
    sc->setContext(Qt::WindowShortcut);
    QPointer<QWidget> target = w;
    QObject::connect(sc, &QShortcut::activated, w, [target] {
        // A key must not trigger what the user could not click: a control that is disabled, hidden
        // or on a tab page not in front.
        if (!target || !target->isEnabled() || !target->isVisibleTo(target->window())) return;
        Fire(target, kEventLeftClick);
        // The click callback may have deleted the control.
        if (target) Fire(target, kEventCommit);
    });
    return kOk;
}

// Binds a key to a callback of its own, independent of the one from InstallPanelCallback. It is
// called with control id 0 and kEventCommit.
int SetPanelShortcut(int panel, const char* keySequence, PanelCallback callback, void* callbackData) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (!callback) return Fail(kErrArgument, QStringLiteral("panel shortcut without a callback"));
    const QKeySequence keys(FromBytes(keySequence));
    if (keys.isEmpty()) return Fail(kErrValue, QStringLiteral("no key sequence in \"%1\"").arg(FromBytes(keySequence)));
    // Owned by the panel widget, so it ends when the widget is deleted.
    auto* sc = new QShortcut(keys, w);
    // A tab page's key belongs to that page; a window's to the whole window.
    sc->setContext(w->isWindow() ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    QPointer<QWidget> target = w;
    QObject::connect(sc, &QShortcut::activated, w, [target, panel, callback, callbackData] {
        if (!target || !target->isEnabled() || !target->isVisible()) return;
        callback(panel, 0, kEventCommit, callbackData, 0, 0);
    });
    return kOk;
}

int SetActiveCtrl(int panel, int control) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    w->setFocus(Qt::OtherFocusReason);
    return kOk;
}

int CenterPanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    Quiet q;
    if (w->isWindow()) {
        // Uses the free area of the window's screen, without task bar, and the frame with its
        // title bar. On an area 1920 wide a frame of 800 goes to 560 from the left edge.
        QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen) return kOk;
        const QRect area = screen->availableGeometry();
        const QRect frame = w->frameGeometry();
        w->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    } else if (QWidget* parent = w->parentWidget()) {
        // A child panel is centred in its parent's coordinates, which start at 0.
        w->move((parent->width() - w->width()) / 2, (parent->height() - w->height()) / 2);
    }
    return kOk;
}

// The numeric panel attributes; the title has the overload for text. Events are muted, so size
// changes made here are not reported back during the call.
int SetPanelAttribute(int panel, int attribute, int value) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    Quiet q;
    switch (attribute) {
    case kPanelLeft:
        w->move(value, w->y());
        return kOk;
    case kPanelTop:
        w->move(w->x(), value);
        return kOk;
    case kPanelWidth:
    case kPanelHeight:
        // Unlike a control, a panel cannot be given the size 0.
        if (value <= 0) return Fail(kErrValue, QStringLiteral("panel %1: size %2").arg(panel).arg(value));
        attribute == kPanelWidth ? w->resize(value, w->height()) : w->resize(w->width(), value);
        return kOk;
    case kPanelVisible:
        w->setVisible(value != 0);
        return kOk;
    case kPanelZoom: {
        // Both bits are cleared first, because a window state can hold several at once; other
        // states are kept.
        Qt::WindowStates s = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
        if (value == kZoomMaximized)
            s |= Qt::WindowMaximized;
        else if (value == kZoomMinimized)
            s |= Qt::WindowMinimized;
        else if (value != kZoomNormal)
            return Fail(kErrValue, QStringLiteral("panel %1: zoom state %2").arg(panel).arg(value));
        w->setWindowState(s);
        return kOk;
    }
    case kPanelTitle:
        return Fail(kErrAttribute, QStringLiteral("panel attribute %1 takes a text").arg(attribute));
    default:
        return Fail(kErrAttribute, QStringLiteral("unknown panel attribute %1").arg(attribute));
    }
}

int SetPanelAttribute(int panel, int attribute, const char* value) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (attribute != kPanelTitle)
        return Fail(kErrAttribute, QStringLiteral("panel attribute %1 takes a number").arg(attribute));
    w->setWindowTitle(FromBytes(value));
    return kOk;
}

int GetPanelAttribute(int panel, int attribute, int* value) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the panel attribute"));
    switch (attribute) {
    case kPanelLeft: *value = w->x(); return kOk;
    case kPanelTop: *value = w->y(); return kOk;
    case kPanelWidth: *value = w->width(); return kOk;
    case kPanelHeight: *value = w->height(); return kOk;
    // The panel's own setting, independent of whether its parent is visible.
    case kPanelVisible: *value = w->isHidden() ? 0 : 1; return kOk;
    // A maximized window that has been minimized carries both states and is reported as maximized.
    case kPanelZoom:
        *value = (w->windowState() & Qt::WindowMaximized)   ? kZoomMaximized
                 : (w->windowState() & Qt::WindowMinimized) ? kZoomMinimized
                                                             : kZoomNormal;
        return kOk;
    case kPanelTitle:
        return Fail(kErrAttribute, QStringLiteral("panel attribute %1 is a text").arg(attribute));
    default:
        return Fail(kErrAttribute, QStringLiteral("unknown panel attribute %1").arg(attribute));
    }
}

int GetPanelAttribute(int panel, int attribute, char* buffer, int size) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (attribute != kPanelTitle)
        return Fail(kErrAttribute, QStringLiteral("panel attribute %1 is a number").arg(attribute));
    return ToBuffer(w->windowTitle(), buffer, size);
}

// Sets the one callback of a panel; a new one replaces the old, null removes it. Without a
// callback, a close request for the window is left to Qt.
int InstallPanelCallback(int panel, PanelCallback callback, void* callbackData) {
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    if (!EnsureDispatcher()) return Fail(kErrNoApplication, QStringLiteral("no QApplication"));
    p->callback = callback;
    p->data = callbackData;
    return kOk;
}

// Binds a callback to a control and connects its signals. From then on clicks on the control go to
// this callback and not to the panel's.
int InstallCtrlCallback(int panel, int control, CtrlCallback callback, void* callbackData) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!EnsureDispatcher()) return Fail(kErrNoApplication, QStringLiteral("no QApplication"));
    State& s = S();
    // Removing the binding is enough to silence the control; the connected signals find nothing to
    // call.
    if (!callback) {
        s.bindings.remove(w);
        return kOk;
    }
    // When the widget dies its entries must go, because a new widget could get the same address
    // and inherit the callback.
    if (!s.bindings.contains(w))
        QObject::connect(w, &QObject::destroyed, App(), [w] {
            S().bindings.remove(w);
            S().captions.remove(w);
        });
    s.bindings.insert(w, Binding{panel, control, callback, callbackData});
    ConnectSignals(w);
    return kOk;
}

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

// For texts that come as UTF-8; the other text overload takes the bytes described for FromBytes. A
// null pointer counts as an empty text.
int SetCtrlValUtf8(int panel, int control, const char* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    return w ? SetValue(w, QVariant(QString::fromUtf8(value ? value : ""))) : st;
}

// Rounds to the nearest integer, so 2.7 gives 3, and sets `*value` to 0 if the control has no
// number.
int GetCtrlVal(int panel, int control, int* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the value"));
    double d = 0;
    st = GetNumber(w, &d);
    *value = st == kOk ? RoundToInt(d) : 0;
    return st;
}

int GetCtrlVal(int panel, int control, double* value) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the value"));
    return GetNumber(w, value);
}

// On a failed read the buffer is emptied, so old content is not mistaken for the value.
int GetCtrlVal(int panel, int control, char* buffer, int size) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    QString t;
    st = GetText(w, &t);
    if (st != kOk) {
        if (buffer && size > 0) buffer[0] = '\0';
        return st;
    }
    return ToBuffer(t, buffer, size);
}

// The three overloads differ in the type they hand on; SetAttribute refuses the one that does not
// fit the attribute.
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
    // A text attribute is refused even if it looks like a number. `*value` is written on success
    // alone.
    if (v.typeId() == QMetaType::QString)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 is a text").arg(Describe(w)).arg(attribute));
    *value = v.toDouble();
    return kOk;
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
    if (!value) return Fail(kErrArgument, QStringLiteral("no place for the attribute"));
    double d = 0;
    // The way through double loses nothing, as a double holds each int exactly.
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
    if (v.typeId() != QMetaType::QString)
        return Fail(kErrAttribute, QStringLiteral("%1: attribute %2 is a number").arg(Describe(w)).arg(attribute));
    return ToBuffer(v.toString(), buffer, size);
}

int GetCtrlBoundingRect(int panel, int control, int* top, int* left, int* height, int* width) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!top || !left || !height || !width) return Fail(kErrArgument, QStringLiteral("no place for the rectangle"));
    // Counted from the panel's corner even if the control sits in a group box or a similar
    // container. The caption is not included.
    const QPoint at = w->mapTo(PanelWidgetOrNull(panel), QPoint(0, 0));
    *top = at.y();
    *left = at.x();
    *height = w->height();
    *width = w->width();
    return kOk;
}

// ---- rings ----

int ClearListCtrl(int panel, int control) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    // Quiet stands before KeepEditText in the list functions on purpose: objects are destroyed in
    // reverse order, so the typed text is put back while events are still muted.
    Quiet q;
    KeepEditText keep(c);
    c->clear();
    return kOk;
}

int InsertListItem(int panel, int control, int index, const char* label, int value) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    // -1 appends, as does an index equal to the number of items.
    if (index == -1) index = c->count();
    if (index < 0 || index > c->count())
        return Fail(kErrIndex, QStringLiteral("%1: cannot insert at %2 (%3 items)").arg(Describe(c)).arg(index).arg(c->count()));
    Quiet q;
    KeepEditText keep(c);
    c->insertItem(index, FromBytes(label), value);
    return kOk;
}

int DeleteListItem(int panel, int control, int index, int count) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    // A negative count means to the end, and a large one is cut: from index 3 of 5 items, a count
    // of 4 removes 2.
    const int n = count < 0 ? c->count() - index : std::min(count, c->count() - index);
    Quiet q;
    KeepEditText keep(c);
    // Each removal moves the following items up, so the index stays the same.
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
        // The buffer is emptied on a bad index, so the caller does not read an earlier label.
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
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    *value = ItemValue(c, index);
    return kOk;
}

// The reverse of GetValueFromIndex. Without a match `*index` is -1 and the result is kErrValue.
int GetIndexFromValue(int panel, int control, int* index, int value) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!index) return Fail(kErrArgument, QStringLiteral("no place for the index"));
    *index = IndexOfValue(c, value);
    if (*index < 0) return Fail(kErrValue, QStringLiteral("%1 has no item with value %2").arg(Describe(c)).arg(value));
    return kOk;
}

// Selects by position, where SetCtrlVal selects by item value or label.
int SetCtrlIndex(int panel, int control, int index) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (index < 0 || index >= c->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no item %2").arg(Describe(c)).arg(index));
    Quiet q;
    c->setCurrentIndex(index);
    return kOk;
}

// -1 with the result kOk means that nothing is selected.
int GetCtrlIndex(int panel, int control, int* index) {
    int st = kOk;
    QComboBox* c = Ring(panel, control, &st);
    if (!c) return st;
    if (!index) return Fail(kErrArgument, QStringLiteral("no place for the index"));
    *index = c->currentIndex();
    return kOk;
}

// ---- text boxes ----

int ResetTextBox(int panel, int control, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    Quiet q;
    e->setPlainText(FromBytes(text));
    return kOk;
}

// A final line break ends the last line and does not start another: "a\nb\n" counts as two lines.
int GetNumTextBoxLines(int panel, int control, int* count) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    if (!count) return Fail(kErrArgument, QStringLiteral("no place for the count"));
    bool trailing = false;
    *count = int(Lines(e->toPlainText(), &trailing).size());
    return kOk;
}

// Lines are counted from 0.
int GetTextBoxLine(int panel, int control, int line, char* buffer, int size) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    bool trailing = false;
    const QStringList lines = Lines(e->toPlainText(), &trailing);
    if (line < 0 || line >= lines.size()) {
        if (buffer && size > 0) buffer[0] = '\0';
        return Fail(kErrIndex, QStringLiteral("%1 has no line %2").arg(Describe(e)).arg(line));
    }
    return ToBuffer(lines[line], buffer, size);
}

int ReplaceTextBoxLine(int panel, int control, int line, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    if (line < 0) return Fail(kErrIndex, QStringLiteral("%1 has no line %2").arg(Describe(e)).arg(line));
    bool trailing = false;
    QStringList lines = Lines(e->toPlainText(), &trailing);
    while (lines.size() <= line) lines.append(QString());
    lines[line] = FromBytes(text);
    Quiet q;
    e->setPlainText(lines.join('\n') + (trailing ? QStringLiteral("\n") : QString()));
    return kOk;
}

int InsertTextBoxLine(int panel, int control, int line, const char* text) {
    int st = kOk;
    QPlainTextEdit* e = TextBox(panel, control, &st);
    if (!e) return st;
    bool trailing = false;
    QStringList lines = Lines(e->toPlainText(), &trailing);
    // -1 appends after the last line. Unlike ReplaceTextBoxLine, a place further down is an error
    // and is not filled up.
    if (line == -1) line = int(lines.size());
    if (line < 0 || line > lines.size())
        return Fail(kErrIndex, QStringLiteral("%1: cannot insert at line %2").arg(Describe(e)).arg(line));
    lines.insert(line, FromBytes(text));
    Quiet q;
    e->setPlainText(lines.join('\n') + (trailing ? QStringLiteral("\n") : QString()));
    return kOk;
}

// ---- run-time controls ----

int NewTextMessage(int panel, const char* text, int top, int left) {
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    const int id = S().nextDynamic++;
    auto* l = new QLabel(FromBytes(text), p->widget);
    l->setObjectName(QStringLiteral("textMessage%1").arg(id));
    l->setProperty("kind", QByteArrayLiteral("text"));
    // Makes the label count as a control although its name is not registered, and lets it resize
    // with its text or font.
    l->setProperty(kPropDynamic, true);
    l->move(left, top);
    l->adjustSize();
    // A child added to a visible parent stays hidden until it is shown.
    l->show();
    // The cache entry is what makes the id usable, as Control finds no name for it.
    p->controls.insert(id, l);
    return id;
}

int DisplayImageFile(int panel, int control, const char* imagePath) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    auto* l = qobject_cast<QLabel*>(w);
    if (!l) return WrongKind(w, "cannot show a picture");
    QPixmap pm;
    const QString path = FromPath(imagePath);
    if (path.isEmpty() || !pm.load(path)) {
        // The former picture goes as well, so a failed load does not leave an outdated image on
        // show.
        l->clear();
        return Fail(kErrFile, QStringLiteral("%1: cannot read image %2").arg(Describe(w), path));
    }
    l->setPixmap(pm);
    // A picture placed freely on its panel takes its image's size; one in a
    // layout keeps the size the layout gives it.
    if (IsFree(l)) l->resize(pm.size());
    return kOk;
}

// ---- run loop ----

int RunUserInterface() {
    State& s = S();
    if (!App()) return Fail(kErrNoApplication, QStringLiteral("no QApplication: cannot run the event loop"));
    // A quit that came before the loop, say from start-up code, ends this run at once. It is used
    // up, so the next call runs normally.
    if (s.quitPending) {
        s.quitPending = false;
        return s.quitCode;
    }
    QEventLoop loop;
    s.loops.push_back(&loop);
    const int code = loop.exec();
    s.loops.erase(std::remove(s.loops.begin(), s.loops.end(), &loop), s.loops.end());
    return code;
}

// Ends the innermost loop; outer ones go on. With none running, the request and its code wait for
// the next RunUserInterface.
void QuitUserInterface(int code) {
    State& s = S();
    if (s.loops.empty()) {
        s.quitPending = true;
        s.quitCode = code;
        return;
    }
    s.loops.back()->exit(code);
}

void SetWaitCursor(bool on) {
    State& s = S();
    // Qt stacks override cursors, so two calls with true would need two with false. The flag keeps
    // at most one of this layer's cursors on that stack.
    if (!App() || on == s.waitCursor) return;
    s.waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace ui
