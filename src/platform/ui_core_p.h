// The widget layer's own state and the helpers its parts share (ui_*.cpp
// only; graph, pop-ups and kits use ui_p.h).
#pragma once

#include <QEvent>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <map>
#include <vector>

#include "ui.h"
#include "ui_p.h"

class QAbstractSpinBox;
class QApplication;
class QComboBox;
class QEventLoop;
class QLabel;
class QLayout;
class QPlainTextEdit;

namespace ui::detail {

// Dynamic properties the layer keeps on widgets.
inline constexpr const char* kPropWired = "_uiWired";
inline constexpr const char* kPropValue = "_uiValue";        // numeric indicator, LED
inline constexpr const char* kPropLast = "_uiLastCommit";    // spin box value / combo text of the last commit
inline constexpr const char* kPropEnter = "_uiEnter";        // Enter seen on a spin box
inline constexpr const char* kPropShown = "_uiShownValue";   // spin box value of the last value-changed event
inline constexpr const char* kPropSetText = "_uiSetText";    // spin box text right after the last value set from code
inline constexpr const char* kPropDynamic = "_uiDynamic";    // created by NewTextMessage
inline constexpr const char* kPropFontName = "_uiFontName";  // the font name as set
inline constexpr const char* kPropTextColor = "_uiTextColor";
inline constexpr const char* kPropBgColor = "_uiBgColor";
inline constexpr const char* kPropFrameColor = "_uiFrameColor";

struct Panel {
    QPointer<QWidget> widget;
    int parent = 0;
    bool owned = false;  // loaded from a form: DiscardPanel deletes it
    QString source;
    PanelCallback callback = nullptr;
    void* data = nullptr;
    QHash<int, QPointer<QWidget>> controls;
};

struct Binding {
    int panel = 0;
    int control = 0;
    CtrlCallback callback = nullptr;
    void* data = nullptr;
};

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
    int nextPanel = 1;
    QHash<int, QString> names;
    QSet<QString> nameSet;
    QHash<QWidget*, Binding> bindings;
    QHash<QWidget*, QPointer<QLabel>> captions;
    QHash<const QWidget*, int> labelKinds;   // Kind of each label asked about
    QHash<const QWidget*, int> precisions;   // precision of those labels, once read
    int quiet = 0;
    int depth = 0;         // callbacks running
    int tearingDown = 0;   // panels being deleted: no focus events
    int nextDynamic = 1000000;
    QByteArray lastError;
    QByteArray lastLoadError;
    std::vector<QEventLoop*> loops;
    bool quitPending = false;
    int quitCode = 0;
    QPointer<QObject> dispatcher;
    InputKey lastInput;
    bool waitCursor = false;
};

// ---- registry (ui_registry.cpp) ----

State& S();
QApplication* App();
const QHash<int, QString>& PanelNames();

enum class Kind {
    Other, Command, Toggle, Switch, Radio, Ring, Combo, SpinInt, SpinReal, Slider, String,
    Numeric, Text, Led, Picture, TextBox, Tab, Graph, Progress
};
Kind KindOf(const QWidget* w);

bool IsControlWidget(const QWidget* w);
int PanelHandleOf(QWidget* w);
Panel* FindPanel(int handle);
int AddPanel(QWidget* w, int parent, bool owned, const QString& source);
QWidget* PanelWidgetOrNull(int handle);

// Copies `bytes` cut to size - 1 (size > 0) and terminated.
int CopyBytes(const QByteArray& bytes, char* buffer, int size);
QString Describe(QWidget* w);
int NotANumber(QWidget* w, const QVariant& v);
int WrongKind(QWidget* w, const char* what);

// ---- input routing (ui_input.cpp) ----

int DispatchPanel(int handle, int event, int data1 = 0, int data2 = 0);
int DispatchControl(const Binding& b, int event, int data1 = 0, int data2 = 0);
bool EnsureDispatcher();
// A spin box of the form (className QSpinBox or QDoubleSpinBox) that commits
// on every arrow step.
QWidget* NewStepSpinBox(const QString& className, QWidget* parent);

// ---- values (ui_values.cpp) ----

int ItemValue(const QComboBox* c, int i);
int IndexOfValue(const QComboBox* c, int v);
int RoundToInt(double d);
double SpinValue(const QAbstractSpinBox* sb);
// A value set from code is neither a change nor a commit still to report.
void SyncSpin(QAbstractSpinBox* sb);
int SetValue(QWidget* w, const QVariant& v);

// ---- looks and attributes (ui_attributes.cpp) ----

int PrecisionOf(const QWidget* w);
void RenderNumeric(QLabel* l);
void RenderLed(QLabel* l);

// ---- text boxes (ui_textboxes.cpp) ----

void AppendText(QPlainTextEdit* e, const QString& t);

// ---- form loading (ui_form.cpp) ----

QWidget* NewGraphWidget(QWidget* parent);  // graph.cpp
// A label of the form whose size hints cost no text layout per value (ui_label.cpp).
QWidget* NewValueLabel(QWidget* parent);
// A label's new text; one of the form's labels keeping its hints lays out nothing.
void SetLabelText(QLabel* l, const QString& text);
// The value a numeric indicator or LED holds (invalid: never set).
QVariant LabelValue(const QWidget* w);
void SetLabelValue(QWidget* w, const QVariant& value);
// A layout of the form (grid, box, form layout) that skips the invalidation
// of such a text; null for another class name.
QLayout* NewFormLayout(const QString& className, QObject* parent);

// Placed freely on a panel, outside its layout (the logo, the HelpPanel).
bool IsFree(const QWidget* w);

}  // namespace ui::detail
