// The layer's state: panel handles, the control id table, the lookup of
// controls, failure texts and the copying of texts into callers' buffers.

#include <QApplication>
#include <QFile>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

#include "ui_core_p.h"

namespace ui {
namespace detail {

// The single State is built on the first call, so code that runs during static initialisation can
// use it too. Every function here reaches the shared tables through this reference.
State& S() {
    static State s;
    return s;
}

QApplication* App() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

const QHash<int, QString>& PanelNames() {
    static const QHash<int, QString> names{{kResourceMainPanel, QStringLiteral("MainPanel")},
                                           {kResourceHelpPanel, QStringLiteral("HelpPanel")}};
    return names;
}

// Derives the kind from the widget's class and, where one class serves two kinds, from its current
// settings. Only labels are cached; a button that becomes checkable changes from Command to Toggle
// at the next call.
Kind KindOf(const QWidget* w) {
    // Indicators first: they are the controls written most often.
    if (qobject_cast<const QLabel*>(w)) {
        // A label's kind is given when it is made and never changes: it is
        // looked up once (a property lookup by name walks the class's list).
        State& s = S();
        // The cache is keyed by the widget's address, and a hit returns without reading the
        // property again.
        if (const auto it = s.labelKinds.constFind(w); it != s.labelKinds.constEnd()) return Kind(*it);
        const QByteArray k = w->property("kind").toByteArray();
        const Kind kind = k == "numeric" ? Kind::Numeric : k == "led" ? Kind::Led : k == "picture" ? Kind::Picture : Kind::Text;
        // The entry is stored only if its removal can be tied to the label's end. Otherwise a new
        // label allocated at the same address would inherit the kind of the old one.
        if (QApplication* app = App()) {
            s.labelKinds.insert(w, int(kind));
            QObject::connect(w, &QObject::destroyed, app, [w] {
                S().labelKinds.remove(w);
                S().precisions.remove(w);
            });
        }
        return kind;
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        // Radio buttons and check boxes are checkable buttons as well, so they must be told apart
        // before the general test below.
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
    if (qobject_cast<const QTabWidget*>(w)) return Kind::Tab;
    if (qobject_cast<const QProgressBar*>(w)) return Kind::Progress;
    // Compares the class name as text, which needs no header of the plot library here.
    if (w->inherits("QCustomPlot")) return Kind::Graph;
    return Kind::Other;
}

bool IsControlWidget(const QWidget* w) {
    return w->property(kPropDynamic).toBool() || S().nameSet.contains(w->objectName());
}

// Returns 0 for a widget that is no panel. The handle counts only if the panel table still names
// the same widget under it, so a stale entry in one table is not taken for a match.
int PanelHandleOf(QWidget* w) {
    State& s = S();
    const auto it = s.panelOf.constFind(w);
    if (it == s.panelOf.constEnd()) return 0;
    const auto p = s.panels.find(*it);
    return (p != s.panels.end() && p->second.widget == w) ? *it : 0;
}

// A panel entry can outlast its widget, since the handler set in AddPanel clears only panelOf. An
// entry with a null widget is therefore treated as no panel. The result points into the table, so
// it must not be kept once the entry is erased.
Panel* FindPanel(int handle) {
    State& s = S();
    const auto it = s.panels.find(handle);
    if (it == s.panels.end() || !it->second.widget) return nullptr;
    return &it->second;
}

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
    // By the time this signal arrives the widget is partly destroyed, so its address serves only
    // as a key and is not dereferenced.
    QObject::connect(w, &QObject::destroyed, App(), [w] { S().panelOf.remove(w); });
    return h;
}

QWidget* PanelWidgetOrNull(int handle) {
    Panel* p = FindPanel(handle);
    return p ? p->widget.data() : nullptr;
}

QString Describe(QWidget* w) { return QStringLiteral("control %1").arg(w->objectName()); }

int NotANumber(QWidget* w, const QVariant& v) {
    return Fail(kErrValue, QStringLiteral("%1: \"%2\" is not a number").arg(Describe(w), v.toString()));
}

int WrongKind(QWidget* w, const char* what) {
    return Fail(kErrWidgetType, QStringLiteral("%1 (%2) %3")
                                    .arg(Describe(w), QLatin1String(w->metaObject()->className()),
                                         QLatin1String(what)));
}

// Copies `bytes` cut to size - 1 (size > 0) and terminated.
int CopyBytes(const QByteArray& bytes, char* buffer, int size) {
    // With size 8 and 10 bytes, n is 7 and the terminator goes to buffer[7]. The cut is not
    // reported: the result is kOk either way.
    const int n = std::min<int>(int(bytes.size()), size - 1);
    std::copy_n(bytes.constData(), n, buffer);
    buffer[n] = '\0';
    return kOk;
}

// Stores the text for LastErrorText() and hands the code back, so that callers can fail in one
// return statement. The codes listed below are also logged; index, value, file and form errors are
// only stored.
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

// Looks in the panel's cache first, then turns the id into an object name and searches the panel's
// children for it. Only a control that was found is cached, so a failed lookup is tried afresh
// next time.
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
        // The cached pointer is null, so the entry is dropped and the search below can find a
        // control made anew under the same name.
        p->controls.remove(control);
    }
    State& s = S();
    const auto n = s.names.constFind(control);
    if (n == s.names.constEnd()) {
        *status = Fail(kErrControl, QStringLiteral("control id %1 is not in the registered id table").arg(control));
        return nullptr;
    }
    // The search covers nested children too, so a control inside a group or tab page is found by
    // its name alone.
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

// A counter instead of a flag lets these scopes nest: when an inner one ends, the count falls from
// 2 to 1 and the outer one still holds.
Quiet::Quiet() { ++S().quiet; }
Quiet::~Quiet() { --S().quiet; }

int ToBuffer(const QString& text, char* buffer, int size) {
    if (!buffer || size <= 0) return Fail(kErrArgument, QStringLiteral("no text buffer (size %1)").arg(size));
    return CopyBytes(text.toLatin1(), buffer, size);
}

// Uses the encoding for file names, where ToBuffer uses Latin-1, so the bytes suit the system's
// file functions.
int PathToBuffer(const QString& path, char* buffer, int size) {
    if (!buffer || size <= 0) return Fail(kErrArgument, QStringLiteral("no path buffer (size %1)").arg(size));
    return CopyBytes(QFile::encodeName(path), buffer, size);
}

}  // namespace detail

using namespace detail;

// The pointer leads into the stored text and is good only until the next failure replaces it; copy
// the text to keep it.
const char* LastErrorText() { return S().lastError.constData(); }
const char* LastLoadError() { return S().lastLoadError.constData(); }

// Adds to what is registered already. An id given twice takes the later name, while the earlier
// name stays in nameSet and still marks its widget as a control.
void RegisterControls(const ControlEntry* table, std::size_t n) {
    State& s = S();
    for (std::size_t i = 0; table && i < n; ++i) {
        if (!table[i].objectName) continue;
        const QString name = QString::fromLatin1(table[i].objectName);
        s.names.insert(table[i].id, name);
        s.nameSet.insert(name);
    }
    // A cached control may belong to the name an id had before, so each panel has to look its
    // controls up again.
    for (auto& [h, p] : s.panels) p.controls.clear();
}

}  // namespace ui
