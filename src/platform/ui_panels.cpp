// Panels once loaded: tab pages, showing, hiding, discarding, focus, place
// and the panel attributes.

#include <QApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>

#include "ui_core_p.h"

namespace ui {
using namespace detail;

// Only a page for which PanelHandleOf gives 0 is registered by AddPanel, so a page that already
// has a handle is answered with that one.
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle) {
    int st = kOk;
    QWidget* w = Control(panel, tabControl, &st);
    if (!w) return st;
    auto* tab = qobject_cast<QTabWidget*>(w);
    if (!tab) return WrongKind(w, "is no tab control");
    if (!pageHandle) return Fail(kErrArgument, QStringLiteral("no place for the page handle"));
    // Checked before the page is fetched, since QTabWidget gives null for an index out of range:
    // with three pages, 0 to 2 pass and 3 fails.
    if (pageIndex < 0 || pageIndex >= tab->count())
        return Fail(kErrIndex, QStringLiteral("%1 has no page %2").arg(Describe(w)).arg(pageIndex));
    QWidget* page = tab->widget(pageIndex);
    int h = PanelHandleOf(page);
    if (!h) h = AddPanel(page, panel, false, QString());
    *pageHandle = h;
    return kOk;
}

// The switch goes through SetValue, as for a control's value, and its status is what the caller
// gets.
int SetActiveTabPage(int panel, int tabControl, int pageIndex) {
    int st = kOk;
    QWidget* w = Control(panel, tabControl, &st);
    if (!w) return st;
    if (!qobject_cast<QTabWidget*>(w)) return WrongKind(w, "is no tab control");
    return SetValue(w, pageIndex);
}

// A tab control without pages gives -1, with kOk.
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

int DisplayPanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    Quiet q;
    // QTabWidget keeps its pages in a stacked widget of its own, so a page's grandparent is the
    // tab control. Such a panel is shown by making it the current page; show() alone would leave
    // the tab bar on another page. A panel without a parent fails the first cast and is shown as a
    // window.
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

// The handle and the widget stay, so DisplayPanel can bring the panel back.
int HidePanel(int panel) {
    int st = kOk;
    QWidget* w = PanelWidget(panel, &st);
    if (!w) return st;
    w->hide();
    return kOk;
}

int DiscardPanel(int panel) {
    State& s = S();
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    // Both are copied out first, because the loop below erases the entry that `p` points to.
    QPointer<QWidget> w = p->widget;
    const bool owned = p->owned;
    for (auto it = s.panels.begin(); it != s.panels.end();) {
        QWidget* x = it->second.widget;
        // Three kinds of entry go: the panel itself, those whose widget is already gone, and those
        // of panels inside it. Discarding panel 1, which holds child 2 and tab page 3, drops all
        // three handles before any widget is deleted.
        if (it->first == panel || !x || (w && w->isAncestorOf(x))) {
            if (x) s.panelOf.remove(x);
            it = s.panels.erase(it);
        } else {
            ++it;
        }
    }
    // A panel that is not owned loses its handle here, but its widget lives on.
    if (owned && w) {
        if (s.depth > 0) {
            // A callback of this panel may still be on the stack.
            w->hide();
            // Deletion waits for the event loop; hiding it first makes the panel disappear at
            // once.
            w->deleteLater();
        } else {
            // Raised while the destructors run; being a count, it stays raised for an outer
            // teardown when a nested one ends.
            ++s.tearingDown;
            delete w.data();
            --s.tearingDown;
        }
    }
    return kOk;
}

// A child panel cannot be activated as a window, so it is given the keyboard focus instead.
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
        QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen) return kOk;
        // The available area leaves out task bars and may not start at 0,0, hence its origin is
        // added. The frame is measured with its title bar, as move() places a window by its frame:
        // an 800 x 600 frame in a 1920 x 1040 area at 0,0 goes to 560,220.
        const QRect area = screen->availableGeometry();
        const QRect frame = w->frameGeometry();
        w->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    } else if (QWidget* parent = w->parentWidget()) {
        // A child's position is relative to its parent, so no origin is added.
        w->move((parent->width() - w->width()) / 2, (parent->height() - w->height()) / 2);
    }
    return kOk;
}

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
        if (value <= 0) return Fail(kErrValue, QStringLiteral("panel %1: size %2").arg(panel).arg(value));
        // resize() takes both sides, so the one not asked for is passed as it is now.
        attribute == kPanelWidth ? w->resize(value, w->height()) : w->resize(w->width(), value);
        return kOk;
    case kPanelVisible:
        w->setVisible(value != 0);
        return kOk;
    case kPanelZoom: {
        // Both zoom bits are cleared first and other states, such as full screen, are kept;
        // kZoomNormal then needs no bit of its own. The new state is applied only after the value
        // has been checked, so an unknown one leaves the window as it was.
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

// The title is the one text attribute; a null `value` becomes an empty string and clears it.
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
    // isHidden() tells the panel's own state: one shown inside a hidden parent still gives 1,
    // where isVisible() would be false.
    case kPanelVisible: *value = w->isHidden() ? 0 : 1; return kOk;
    // Maximized is tested first, so a window that is minimized while maximized reads as
    // kZoomMaximized.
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
    // The status is ToBuffer's own, which also receives `buffer` and `size` unchecked by this
    // function.
    return ToBuffer(w->windowTitle(), buffer, size);
}

}  // namespace ui
