// Where input goes: mouse, keys, focus and window events to the callbacks,
// the widgets' own signals to commits and value changes, shortcuts, and the
// installing of callbacks.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QSpinBox>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// Turns Qt's input into calls of the program's callbacks. One event filter on the application
// sends clicks, keys, closing and resizing to a bound control or to its panel, and a nonzero
// result of a click or key callback keeps the event from Qt. Value changes and commits come from
// the widgets' own signals, which ConnectSignals wires to Fire. Properties on the widgets remember
// what was last reported, so one edit is not committed twice. Callbacks may delete widgets, so
// code that goes on after a call holds guarded pointers or copies.
struct Depth {
    Depth() { ++S().depth; }
    ~Depth() { --S().depth; }
};

// ---- where an input event goes ----

struct Target {
    QWidget* control = nullptr;  // bound control, or
    int panel = 0;               // panel background
};

// Walks up from the receiver, and the nearest match decides: a click on a spin box's inner line
// edit reaches the bound spin box. An unbound control ends the search empty, so a click on it does
// not pass for one on the panel behind.
Target FindTarget(QWidget* w) {
    State& s = S();
    for (QWidget* x = w; x; x = x->parentWidget()) {
        if (s.bindings.contains(x)) {
            // A disabled control absorbs the input; it does not fall through to the panel.
            if (!x->isEnabled()) return {};
            return {x, 0};
        }
        if (const int h = PanelHandleOf(x)) return {nullptr, h};
        if (IsControlWidget(x) || x->isWindow()) return {};
    }
    return {};
}

// True for the container itself and its descendants. A null w, as when focus leaves the
// application, is inside nothing.
bool Inside(const QWidget* w, const QWidget* container) {
    return w && container && (w == container || container->isAncestorOf(w));
}

// Qt hands an input event that a child ignored on to its parents; those
// deliveries must not count as a second click.
bool IsPropagated(QWidget* w, QEvent* e) {
    // A press on a child at stamp 500 that is then offered to its parent has the same stamp,
    // button and position, and the new receiver is an ancestor of the first: it is propagated. A
    // press at stamp 640 is new.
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
    const bool same = last.receiver && last.receiver != w && last.receiver->parentWidget() &&
                      w->isAncestorOf(last.receiver) && last.type == k.type &&
                      last.stamp == k.stamp && last.code == k.code && last.global == k.global;
    if (same) return true;
    // Only a new input is remembered. Parent and grandparent are thus both compared with the first
    // receiver, not with each other.
    last = k;
    return false;
}

class Dispatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* obj, QEvent* e) override {
        const QEvent::Type t = e->type();
        // The filter sees every event of the application, so all other types leave here at once.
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
        // The native window object gets mouse and key events too, ahead of the widget; only the
        // delivery to a widget counts.
        if (!obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        // Close, resize and context menu events must be dealt with before IsPropagated, which
        // casts anything but a key press to a mouse event.
        if (t == QEvent::Close || t == QEvent::Resize) return PanelWindowEvent(w, e);
        if (t == QEvent::ContextMenu) {
            // A right click is the help gesture: no edit menu over anything on a
            // panel, nor over a field inside a control (a spin box's line edit).
            for (QWidget* x = w; x; x = x->parentWidget())
                if (S().bindings.contains(x) || PanelHandleOf(x)) return true;
            return false;
        }
        if (IsPropagated(w, e)) return false;
        const Target tg = FindTarget(w);
        if (!tg.control && !tg.panel) return false;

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
            // Other buttons, such as the middle one, are left to Qt and reach no callback.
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
            // A copy, because the callback may remove or replace its own binding while it runs.
            const Binding b = S().bindings.value(tg.control);
            if (t != QEvent::KeyPress) {
                if (QWidget* pw = PanelWidgetOrNull(b.panel)) {
                    const QPoint p = pw->mapFromGlobal(global.toPoint());
                    // Mouse data is top first, then left, in the panel's coordinates: a click 30
                    // pixels right and 12 down gives 12 and 30.
                    d1 = p.y();
                    d2 = p.x();
                }
            }
            // The callback may delete the control, which is used again below.
            QPointer<QWidget> guard = tg.control;
            result = DispatchControl(b, event, d1, d2);
            // Marks an Enter that Qt will still process, so the editingFinished that follows
            // commits even an unchanged value. A swallowed Enter leaves no mark, since Qt never
            // acts on it.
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
        return result != 0;
    }

private:
    // Without a panel callback the event goes on to Qt, so such a panel closes in the usual way.
    static bool PanelWindowEvent(QWidget* w, QEvent* e) {
        const int h = PanelHandleOf(w);
        // A child panel learns of its closing too; sizes matter for windows only.
        if (!h || (!w->isWindow() && e->type() != QEvent::Close)) return false;
        Panel* p = FindPanel(h);
        if (!p || !p->callback) return false;
        if (e->type() == QEvent::Close) {
            // The program decides what closing means; the panel stays until it hides or discards it.
            e->ignore();
            // Whatever the callback returns, the close event ends here; hiding or discarding the
            // panel is up to the callback.
            DispatchPanel(h, kEventClose);
            return true;
        }
        // Sizes set before the panel is shown are not reported. The event itself goes on to the
        // widget in either case.
        if (w->isVisible()) DispatchPanel(h, kEventPanelSize);
        return false;
    }
};

// Collects everything that lost the focus first and calls back afterwards, since a callback may
// delete widgets on the parent chain being walked. The control is held by a guarded pointer and
// the panels by handle, so those gone in the meantime are skipped.
void OnFocusChanged(QWidget* old, QWidget* now) {
    State& s = S();
    if (!old || s.tearingDown || s.quiet) return;
    QPointer<QWidget> control;
    std::vector<int> panels;
    bool controlSeen = false;
    for (QWidget* x = old; x; x = x->parentWidget()) {
        // Only the innermost control counts. An unbound one also ends the search, so a bound
        // control around it gets no event.
        if (!controlSeen && (s.bindings.contains(x) || IsControlWidget(x))) {
            controlSeen = true;
            // Focus that moves between parts of the same control is not lost.
            if (s.bindings.contains(x) && !Inside(now, x)) control = x;
        }
        if (const int h = PanelHandleOf(x)) {
            if (!Inside(now, x)) panels.push_back(h);
        }
        if (x->isWindow()) break;
    }
    if (control) Fire(control, kEventLostFocus);
    for (int h : panels) DispatchPanel(h, kEventLostFocus);
}

// Commits a step only if it changed the value: stepping up at a maximum of 10, with 10 committed
// last, does nothing. The value is stored before the callback runs, so the box's later loss of
// focus finds nothing new to commit.
void OnStepped(QAbstractSpinBox* sb, double value) {
    if (S().quiet) return;
    if (sb->property(kPropLast).toDouble() == value) return;
    sb->setProperty(kPropLast, value);
    Fire(sb, kEventCommit);
}

// A spin box that commits on every arrow step.
template <class Base>
class StepSpin final : public Base {
public:
    using Base::Base;
    // Qt calls this for steps by arrow button, key and wheel alike. The base class goes first: it
    // changes the value, so the value-changed event comes before the commit.
    void stepBy(int steps) override {
        Base::stepBy(steps);
        OnStepped(this, this->value());
    }
};
using StepSpinBox = StepSpin<QSpinBox>;
using StepDoubleSpinBox = StepSpin<QDoubleSpinBox>;

}  // namespace

// Returns 0 without a call if the panel is gone, has no callback or quiet is set; otherwise the
// callback's own result.
int DispatchPanel(int handle, int event, int data1, int data2) {
    Panel* p = FindPanel(handle);
    if (!p || !p->callback || S().quiet) return 0;
    // Taken out of the panel before the call, as the callback may discard the panel or install
    // another callback.
    const PanelCallback cb = p->callback;
    void* const data = p->data;
    Depth d;
    return cb(handle, 0, event, data, data1, data2);
}

// Reads all of b before the callback starts and nothing of it afterwards, so b may refer to an
// entry that the callback removes.
int DispatchControl(const Binding& b, int event, int data1, int data2) {
    if (!b.callback) return 0;
    Depth d;
    return b.callback(b.panel, b.control, event, b.data, data1, data2);
}

bool EnsureDispatcher() {
    QApplication* app = App();
    if (!app) return false;
    State& s = S();
    // The filter is a child of the application and held by a guarded pointer. It is installed
    // once, and again if a new application replaces the old one.
    if (!s.dispatcher) {
        auto* d = new Dispatcher(app);
        app->installEventFilter(d);
        QObject::connect(app, &QApplication::focusChanged, d, &OnFocusChanged);
        s.dispatcher = d;
    }
    return true;
}

// The way for signals and shortcuts to reach a control's callback. 0 means quiet, unbound or a
// callback that returned 0, so it does not prove that a callback ran.
int Fire(QWidget* w, int event, int data1, int data2) {
    State& s = S();
    if (s.quiet) return 0;
    const auto it = s.bindings.constFind(w);
    if (it == s.bindings.constEnd()) return 0;
    return DispatchControl(*it, event, data1, data2);
}

// Runs at each install of a control callback, but the wired mark keeps the signals from being
// connected twice, which would double the events. The connections outlive a removed binding; Fire
// then finds none and does nothing.
void ConnectSignals(QWidget* w) {
    if (!w->property(kPropWired).toBool()) {
        w->setProperty(kPropWired, true);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // clicked comes from the user's action and not from setChecked. A plain button only
            // commits; a checkable one reports its new state as a value change and then commits
            // it.
            QObject::connect(b, &QAbstractButton::clicked, b, [b](bool on) {
                if (!b->isCheckable()) {
                    Fire(b, kEventCommit);
                    return;
                }
                QPointer<QAbstractButton> g(b);
                Fire(b, kEventValueChanged, on);
                if (g) Fire(b, kEventCommit, on);
            });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setProperty(kPropLast, c->currentText());
            QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int i) {
                // In an editable combo box only commits are reported, from the list or from the
                // edit field.
                if (!c->isEditable()) Fire(c, kEventValueChanged, i);
            });
            QObject::connect(c, &QComboBox::activated, c, [c](int i) {
                if (S().quiet) return;
                // Remembers the chosen text, so leaving the edit field afterwards does not commit
                // the same choice again.
                if (c->isEditable()) c->setProperty(kPropLast, c->currentText());
                Fire(c, kEventCommit, i);
            });
        } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
            SyncSpin(sb);
            // Enter makes Qt report the typed value once more; only changes count.
            auto changed = [sb](double v) {
                // Both box types compare as double with the value last reported, and the new one
                // is stored before the call.
                if (S().quiet || sb->property(kPropShown).toDouble() == v) return;
                sb->setProperty(kPropShown, v);
                Fire(sb, kEventValueChanged, RoundToInt(v));
            };
            if (auto* is = qobject_cast<QSpinBox*>(sb))
                QObject::connect(is, &QSpinBox::valueChanged, is, [changed](int v) { changed(v); });
            else if (auto* ds = qobject_cast<QDoubleSpinBox*>(sb))
                QObject::connect(ds, &QDoubleSpinBox::valueChanged, ds, changed);
            QObject::connect(sb, &QAbstractSpinBox::editingFinished, sb, [sb] {
                if (S().quiet) return;
                // The Enter mark is read and cleared at once, or a later loss of focus would pass
                // for an Enter. With 5 committed last, leaving the box at 5 does nothing, Enter at
                // 5 commits again, and leaving it at 7 commits 7.
                const bool enter = sb->property(kPropEnter).toBool();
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
                // During a drag only value changes are sent: from 10 to 14 the callback sees the
                // steps, then a single commit of 14 on release. Keys and wheel move the slider
                // without holding it down, so each change commits at once.
                if (g && !sl->isSliderDown()) Fire(sl, kEventCommit, v);
            });
            QObject::connect(sl, &QAbstractSlider::sliderReleased, sl,
                             [sl] { Fire(sl, kEventCommit, sl->value()); });
        } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
            le->setProperty(kPropLast, le->text());
            QObject::connect(le, &QLineEdit::returnPressed, le, [le] {
                if (S().quiet) return;
                // Qt emits returnPressed before editingFinished. Storing the text here keeps the
                // second signal from committing again, while Enter on unchanged text still commits
                // once.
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
            // Text picked from the list was stored by the activated handler; only text typed since
            // then commits here.
            if (t == c->property(kPropLast).toString()) return;
            c->setProperty(kPropLast, t);
            Fire(c, kEventCommit, c->currentIndex());
        });
    }
}

// A spin box of the form that commits on every arrow step.
QWidget* NewStepSpinBox(const QString& className, QWidget* parent) {
    // Null for any other class name, so a caller must pass one of these two, as the form loader
    // does.
    if (className == QLatin1String("QSpinBox")) return new StepSpinBox(parent);
    if (className == QLatin1String("QDoubleSpinBox")) return new StepDoubleSpinBox(parent);
    return nullptr;
}

}  // namespace detail

using namespace detail;

// The key acts as a left click followed by a commit on the control, both through Fire, so it has
// no effect while the control has no callback.
int SetCtrlShortcut(int panel, int control, const char* keySequence) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    const QKeySequence keys(FromBytes(keySequence));
    if (keys.isEmpty()) return Fail(kErrValue, QStringLiteral("no key sequence in \"%1\"").arg(FromBytes(keySequence)));
    auto* sc = new QShortcut(keys, w->window());
    sc->setContext(Qt::WindowShortcut);
    QPointer<QWidget> target = w;
    // With w as context, the connection ends when the control is deleted, although the shortcut
    // belongs to the window.
    QObject::connect(sc, &QShortcut::activated, w, [target] {
        // The key is dead while the control is disabled or hidden within its window, for example
        // on a tab page that is not in front.
        if (!target || !target->isEnabled() || !target->isVisibleTo(target->window())) return;
        Fire(target, kEventLeftClick);
        // The click callback may have deleted the control.
        if (target) Fire(target, kEventCommit);
    });
    return kOk;
}

// Calls the callback given here, not the panel's installed one, with control 0 and a commit event.
// A key therefore works on a panel that has no panel callback.
int SetPanelShortcut(int panel, const char* keySequence, PanelCallback callback, void* callbackData) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    if (!callback) return Fail(kErrArgument, QStringLiteral("panel shortcut without a callback"));
    const QKeySequence keys(FromBytes(keySequence));
    if (keys.isEmpty()) return Fail(kErrValue, QStringLiteral("no key sequence in \"%1\"").arg(FromBytes(keySequence)));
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

int InstallPanelCallback(int panel, PanelCallback callback, void* callbackData) {
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    if (!EnsureDispatcher()) return Fail(kErrNoApplication, QStringLiteral("no QApplication"));
    // A null callback removes the present one: DispatchPanel then returns 0, and closing is left
    // to Qt.
    p->callback = callback;
    p->data = callbackData;
    return kOk;
}

int InstallCtrlCallback(int panel, int control, CtrlCallback callback, void* callbackData) {
    int st = kOk;
    QWidget* w = Control(panel, control, &st);
    if (!w) return st;
    if (!EnsureDispatcher()) return Fail(kErrNoApplication, QStringLiteral("no QApplication"));
    State& s = S();
    if (!callback) {
        // Only the binding goes; the signal connections stay and serve a callback installed later.
        s.bindings.remove(w);
        return kOk;
    }
    // Drops the entries when the widget dies, or a new widget at the same address would inherit
    // them. By then w is no longer a whole widget, so it serves only as a key.
    if (!s.bindings.contains(w))
        QObject::connect(w, &QObject::destroyed, App(), [w] {
            S().bindings.remove(w);
            S().captions.remove(w);
        });
    // Replaces an existing binding, so a control has one callback at a time.
    s.bindings.insert(w, Binding{panel, control, callback, callbackData});
    ConnectSignals(w);
    return kOk;
}

}  // namespace ui
