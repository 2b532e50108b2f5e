// Panels from the form file, and the controls and pictures put on them at
// run time.

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QUiLoader>

#include "ui_core_p.h"

namespace ui {
namespace detail {

namespace {

// Turns form files into registered panels, and puts text messages and pictures on panels at run
// time. LoadPanel finds the panel's object name by resource id, then takes a widget still
// unclaimed in the parent's own form or reads the file through ReadForm. It hides nested panels,
// sets click-through and stacking, and hands the result to AddPanel. The loader class puts the
// layer's own graph, spin box, label and layout types in place of Qt's. A load error is both
// returned and kept in the shared State.
class FormLoader final : public QUiLoader {
public:
    using QUiLoader::QUiLoader;
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* w = nullptr;
        if (className == QLatin1String("QCustomPlot"))
            w = NewGraphWidget(parent);
        else if (className == QLatin1String("QSpinBox") || className == QLatin1String("QDoubleSpinBox"))
            w = NewStepSpinBox(className, parent);
        else if (className == QLatin1String("QLabel"))
            w = NewValueLabel(parent);
        else
            return QUiLoader::createWidget(className, parent, name);
        // The base createWidget names what it makes. Widgets from the helpers need the name set
        // here, or lookups by object name would miss them.
        w->setObjectName(name);
        return w;
    }
    QLayout* createLayout(const QString& className, QObject* parent, const QString& name) override {
        QLayout* l = NewFormLayout(className, parent);
        // Null means the helper does not cover this class name, so the stock loader makes the
        // layout.
        if (!l) return QUiLoader::createLayout(className, parent, name);
        l->setObjectName(name);
        return l;
    }
};

// Keeps the text in lastLoadError before reporting it through Fail; LoadPanel empties it again
// once a load succeeds.
int LoadFail(int code, const QString& text) {
    S().lastLoadError = text.toLocal8Bit();
    return Fail(code, text);
}

// Compares canonical paths, so "forms/../main.ui" and "main.ui" match. The canonical path of a
// missing file is empty, hence the test: two missing files must not count as the same.
bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// Returns a root without parent that the caller owns, or null with *st set. On success *st is left
// alone, so the caller presets it.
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
    // Relative paths of icons and other resources in the form resolve against the form's
    // directory, not the process's.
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
        // The shorter of the two lists ends the loop. With four items, "0,2,x,8" gives data 0, 2,
        // none and 8: a part that is no integer leaves its item without data.
        for (int i = 0; i < values.size() && i < c->count(); ++i) {
            bool ok = false;
            const int v = values[i].trimmed().toInt(&ok);
            if (ok) c->setItemData(i, v);
        }
    }
    return root;
}

// Hides the panels nested below w, not w itself. They stay in the tree, where a later LoadPanel
// with this panel as parent can claim them.
void HideSubPanels(QWidget* w) {
    for (const QString& name : PanelNames())
        if (QWidget* c = w->findChild<QWidget*>(name)) c->hide();
}

// Searches nested layouts too. The layout of a widget or spacer item is null, which ends the
// recursion.
bool InLayout(const QLayout* layout, const QWidget* w) {
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || InLayout(item->layout(), w)) return true;
    }
    return false;
}

// The form builder makes a panel's free controls before those of its layout,
// which would then cover them: they go back on top, in their form order.
void RaiseFreeControls(QWidget* root) {
    // findChildren leaves out the root itself, whose own free controls need raising as well.
    QList<QWidget*> all = root->findChildren<QWidget*>();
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
        if (auto* area = qobject_cast<QAbstractScrollArea*>(c)) area->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

}  // namespace

// Placed freely on a panel, outside its layout (the logo, the HelpPanel).
bool IsFree(const QWidget* w) {
    // Only the parent's layout counts. A child of a parent without a layout is free; a window
    // never is.
    const QWidget* parent = w->parentWidget();
    return parent && !w->isWindow() && !InLayout(parent->layout(), w);
}

}  // namespace detail

using namespace detail;

// Parent 0 makes the panel a window of its own. The arguments are checked before any widget is
// made, and a failure later on deletes what was read.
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
    // A sub-panel drawn in the parent's form already exists as a child, so it is used as it is
    // instead of reading the file again.
    if (parentW && SameFile(S().panels[parentPanel].source, path)) {
        QWidget* c = parentW->findChild<QWidget*>(name);
        // A child that already has a handle is taken; loading the same sub-panel once more reads a
        // fresh copy.
        if (c && !PanelHandleOf(c)) w = c;
    }
    if (!w) {
        int st = kOk;
        QWidget* root = ReadForm(path, &st);
        if (!root) return st;
        if (root->objectName() == name) {
            w = root;
            if (parentW) w->setParent(parentW, Qt::Widget);
        } else {
            w = root->findChild<QWidget*>(name);
            if (!w) {
                delete root;
                return LoadFail(kErrForm, QStringLiteral("form file %1 has no panel %2").arg(path, name));
            }
            // The panel must leave the form's tree before the root is deleted, or it would be
            // deleted along with it.
            w->setParent(parentW, parentW ? Qt::Widget : Qt::Window);
            delete root;
        }
    }
    HideSubPanels(w);
    PassClicksToPanels(w);
    RaiseFreeControls(w);
    w->hide();
    S().lastLoadError.clear();
    // Stored as an absolute path, so the SameFile test for sub-panels still holds after a change
    // of working directory.
    const QString source = QFileInfo(path).absoluteFilePath();
    return AddPanel(w, parentPanel, true, source);
}

// ---- run-time controls ----

int NewTextMessage(int panel, const char* text, int top, int left) {
    Panel* p = FindPanel(panel);
    if (!p) return Fail(kErrPanel, QStringLiteral("no panel with handle %1").arg(panel));
    // One counter serves all panels, so ids run 1000000, 1000001 and on, without repeating between
    // panels.
    const int id = S().nextDynamic++;
    auto* l = new QLabel(FromBytes(text), p->widget);
    l->setObjectName(QStringLiteral("textMessage%1").arg(id));
    l->setProperty("kind", QByteArrayLiteral("text"));
    l->setProperty(kPropDynamic, true);
    // The parameters come as top, left, while move takes x first.
    l->move(left, top);
    l->adjustSize();
    // A child added to a panel already on screen stays hidden until shown explicitly.
    l->show();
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
        // Takes the old picture away, so that a failed load does not leave an outdated image
        // standing.
        l->clear();
        return Fail(kErrFile, QStringLiteral("%1: cannot read image %2").arg(Describe(w), path));
    }
    l->setPixmap(pm);
    // A picture placed freely on its panel takes its image's size; one in a
    // layout keeps the size the layout gives it.
    if (IsFree(l)) l->resize(pm.size());
    return kOk;
}

}  // namespace ui
