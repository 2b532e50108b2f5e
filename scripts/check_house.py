#!/usr/bin/env python3
"""House check: keeps the floors of src/ in order.

The source tree is built in floors.  A folder may include headers from its own
folder and from lower floors only; folders that share a floor (the features on
floor 7, the panel's shell and the command-line tool on floor 8) may not include
each other's headers.

    floor 1  src/platform
    floor 2  src/window
    floor 3  src/link
    floor 4  src/sensor
    floor 5  src/files
    floor 6  src/shared
    floor 7  src/parameters, src/acquisition, src/calibration, src/recorder
    floor 8  src/shell, src/cli

Checks:
  a) every header name under src/ belongs to one folder only (quoted includes
     are resolved by name across the include directories);
  b) no file includes a header of a higher floor or of a sibling feature;
  c) src/link, src/sensor, src/files and src/cli include no Qt Widgets / Gui
     header (UiTools, PrintSupport and QCustomPlot count as well), neither
     directly nor through a header of another folder;
  d) the CMake targets defined in those four folders do not reach
     Qt6::Widgets, Qt6::Gui, Qt6::UiTools, Qt6::PrintSupport or QCustomPlot
     through their link dependencies (needs a configured build directory);
  e) no CMakeLists.txt or .cmake file uses include(... OPTIONAL): a missing
     file must stop the configure step, not silently drop sources;
  f) pages have owners: a folder writes only the controls of the window's pages
     (and of MainPanel's parts) it owns, see PAGE_PREFIXES and CONTROL_OWNERS;
     the others it may read;
  g) no mutable namespace-scope variables above src/platform (globals, extern
     declarations and definitions, file-scope statics, anonymous namespaces,
     static data members; function-local statics apart), but for the reasoned
     GLOBAL_EXCEPTIONS.

Usage:
    scripts/check_house.py [build-dir]     check the tree (d only with build-dir)
    scripts/check_house.py --self-test     run the check on small made-up trees
    scripts/check_house.py --root DIR ...  check another tree (used by the self-test)
    scripts/check_house.py --globals-report
                                           print the mutable namespace-scope variables
                                           (and function-local statics) per folder

Prints one line per offence and exits 1, or prints
"house check: ok (<n> files, <m> includes)" and exits 0.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FLOORS = {
    "platform": 1,
    "window": 2,
    "link": 3,
    "sensor": 4,
    "files": 5,
    "shared": 6,
    "parameters": 7,
    "acquisition": 7,
    "calibration": 7,
    "recorder": 7,
    "shell": 8,
    "cli": 8,
    "gateway": 8,
}

# Folders that must stay free of widgets and painting: the link, the sensor,
# the files, and the command-line tool and the gateway built on them alone.
CORE_ONLY = ("link", "sensor", "files", "cli", "gateway")

HEADER_EXT = (".h", ".hh", ".hpp", ".hxx")
SOURCE_EXT = HEADER_EXT + (".cpp", ".cc", ".cxx", ".c")

# Class headers of Qt Gui, Qt Widgets, Qt UiTools and Qt PrintSupport.  Not every
# class is here, only the ones a panel like ours would plausibly reach for.
GUI_CLASSES = """
QGuiApplication QColor QRgb QImage QPixmap QBitmap QIcon QIconEngine QFont QFontInfo
QFontMetrics QFontMetricsF QFontDatabase QRawFont QGlyphRun QPainter QPainterPath
QPainterPathStroker QPaintDevice QPaintEngine QPagedPaintDevice QPdfWriter QPicture QPen
QBrush QGradient QLinearGradient QRadialGradient QConicalGradient QPalette QPolygon
QPolygonF QRegion QTransform QCursor QScreen QWindow QRasterWindow QBackingStore
QOffscreenSurface QSurface QSurfaceFormat QOpenGLContext QOpenGLFunctions QVulkanInstance
QClipboard QDrag QMovie QImageReader QImageWriter QImageIOHandler QColorSpace
QPixelFormat QPageLayout QPageSize QStaticText QTextLayout QTextLine QTextOption
QTextDocument QTextDocumentFragment QTextDocumentWriter QTextCursor QTextBlock QTextFrame
QTextTable QTextList QTextObject QTextFormat QTextCharFormat QTextBlockFormat
QTextFrameFormat QTextImageFormat QTextListFormat QTextTableFormat QTextLength
QAbstractTextDocumentLayout QSyntaxHighlighter QValidator QIntValidator QDoubleValidator
QRegularExpressionValidator QStandardItemModel QStandardItem QKeySequence QShortcut
QAction QActionGroup QUndoStack QUndoCommand QUndoGroup QFileSystemModel
QDesktopServices QStyleHints QInputMethod QSessionManager QAccessible QVector2D QVector3D
QVector4D QMatrix4x4 QQuaternion QGenericMatrix QInputEvent QMouseEvent QWheelEvent
QKeyEvent QPaintEvent QResizeEvent QMoveEvent QCloseEvent QShowEvent QHideEvent
QFocusEvent QEnterEvent QHoverEvent QContextMenuEvent QDragEnterEvent QDragMoveEvent
QDragLeaveEvent QDropEvent QTouchEvent QTabletEvent QExposeEvent QHelpEvent
QStatusTipEvent QInputMethodEvent QShortcutEvent QWindowStateChangeEvent QNativeGestureEvent
QPointerEvent QSinglePointEvent QEventPoint QPointingDevice QInputDevice QActionEvent
QFileOpenEvent QIconDragEvent QScrollEvent QScrollPrepareEvent QPlatformSurfaceEvent
QWhatsThisClickedEvent QToolBarChangeEvent
QtGui QtWidgets QtUiTools QtPrintSupport QtOpenGLWidgets
QWidget QApplication QMainWindow QDialog QDialogButtonBox QMessageBox QFileDialog
QInputDialog QColorDialog QFontDialog QErrorMessage QProgressDialog QWizard QWizardPage
QPushButton QToolButton QCommandLinkButton QAbstractButton QButtonGroup QRadioButton
QCheckBox QLabel QLineEdit QTextEdit QPlainTextEdit QPlainTextDocumentLayout QTextBrowser
QComboBox QFontComboBox QSpinBox QDoubleSpinBox QAbstractSpinBox QDateTimeEdit QDateEdit
QTimeEdit QKeySequenceEdit QSlider QDial QScrollBar QAbstractSlider QProgressBar
QLCDNumber QCalendarWidget QFrame QGroupBox QTabWidget QTabBar QStackedWidget QToolBox
QSplitter QSplitterHandle QScrollArea QAbstractScrollArea QScroller QMdiArea QMdiSubWindow
QDockWidget QMenu QMenuBar QToolBar QStatusBar QSizeGrip QRubberBand QFocusFrame
QSplashScreen QSystemTrayIcon QToolTip QWhatsThis QWidgetAction QCompleter
QDataWidgetMapper QFileIconProvider QLayout QLayoutItem QWidgetItem QSpacerItem
QBoxLayout QVBoxLayout QHBoxLayout QGridLayout QFormLayout QStackedLayout QSizePolicy
QStyle QCommonStyle QProxyStyle QStyleFactory QStyleOption QStylePainter QStyledItemDelegate
QItemDelegate QItemEditorFactory QAbstractItemDelegate QAbstractItemView QHeaderView
QListView QListWidget QListWidgetItem QTableView QTableWidget QTableWidgetItem QTreeView
QTreeWidget QTreeWidgetItem QColumnView QUndoView QGraphicsView QGraphicsScene
QGraphicsItem QGraphicsWidget QGraphicsProxyWidget QGraphicsEffect QGesture
QAccessibleWidget QOpenGLWidget QDesktopWidget
QUiLoader QPrinter QPrinterInfo QPrintDialog QAbstractPrintDialog QPrintPreviewDialog
QPrintPreviewWidget QPageSetupDialog QPrintEngine
QCustomPlot
""".split()

# Module folders: anything below <QtWidgets/...> and the like.
GUI_MODULES = {"QtGui", "QtWidgets", "QtUiTools", "QtPrintSupport", "QtOpenGL", "QtOpenGLWidgets"}

GUI_FILES = {c.lower() + ".h" for c in GUI_CLASSES} | {
    "qevent.h", "qtguiglobal.h", "qtwidgetsglobal.h", "qcustomplot.h"}

# Link dependencies that src/link and src/sensor may not reach.
FORBIDDEN_LINK = re.compile(
    r"^(?:Qt[56]?::(?:Widgets|Gui|UiTools|PrintSupport|OpenGLWidgets)(?:Private)?"
    r"|.*qcustomplot.*"
    r"|.*libQt[56](?:Widgets|Gui|UiTools|PrintSupport)\b.*)$", re.IGNORECASE)

INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]*)[>"]', re.MULTILINE)


def rel(path, root):
    return os.path.relpath(path, root).replace(os.sep, "/")


def is_gui_header(name):
    parts = name.replace("\\", "/").split("/")
    if parts[0] in GUI_MODULES:
        return True
    last = parts[-1]
    return last in GUI_CLASSES or last.lower() in GUI_FILES


# C and C++ text

def strip_c_comments(text):
    """Blanks out comments (and raw string bodies), keeping every newline in place so
    that line numbers stay right.  Ordinary string literals are kept: `#include "x.h"`
    is one of them."""
    out = []
    i, n = 0, len(text)
    keep_from = 0

    def blank(a, b):
        out.append(text[keep_from:a])
        out.append("".join("\n" if ch == "\n" else " " for ch in text[a:b]))

    while i < n:
        c = text[i]
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = keep_from = j
        elif c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = keep_from = j
        elif c == '"' and re.search(r"(?:^|[^A-Za-z0-9_])(?:u8|u|U|L)?R$", text[max(0, i - 4):i]):
            # Raw string R"delim( ... )delim": its body may hold anything.
            p = text.find("(", i + 1)
            if p < 0:
                i += 1
                continue
            end = ")" + text[i + 1:p] + '"'
            j = text.find(end, p + 1)
            j = n if j < 0 else j + len(end)
            blank(i, j)
            i = keep_from = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # String or character literal (a ' after a digit is a digit separator).
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
    out.append(text[keep_from:])
    return "".join(out)


def scan_includes(path):
    """[(line, '<' or '"', name)] of one file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_c_comments(f.read())
    found = []
    for m in INCLUDE_RE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        found.append((line, m.group(1), m.group(2).strip()))
    return found


# CMake text

_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_BRACKET_OPEN = re.compile(r"\[(=*)\[")


def _skip_cmake_comment(text, i):
    m = _BRACKET_OPEN.match(text, i + 1)
    if m:
        end = "]" + m.group(1) + "]"
        j = text.find(end, m.end())
        return len(text) if j < 0 else j + len(end)
    j = text.find("\n", i)
    return len(text) if j < 0 else j


def _read_cmake_args(text, i):
    """Arguments of one command call, from just after its '('.  Returns
    ([(value, quoted)], index after the closing ')')."""
    n = len(text)
    depth = 1
    args = []
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif c == "#":
            i = _skip_cmake_comment(text, i)
        elif c == "(":
            depth += 1
            i += 1
        elif c == ")":
            depth -= 1
            i += 1
            if depth == 0:
                return args, i
        elif c == '"':
            j = i + 1
            value = []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    value.append(text[j:j + 2])
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            args.append(("".join(value), True))
            i = j + 1
        elif _BRACKET_OPEN.match(text, i):
            m = _BRACKET_OPEN.match(text, i)
            end = "]" + m.group(1) + "]"
            j = text.find(end, m.end())
            j = n if j < 0 else j
            args.append((text[m.end():j], True))
            i = j + len(end)
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] not in '()#"':
                j += 2 if text[j] == "\\" else 1
            args.append((text[i:j], False))
            i = j
    return args, n


def cmake_calls(text):
    """[(command in lower case, [(value, quoted)], line)] of one CMake file."""
    calls = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#":
            i = _skip_cmake_comment(text, i)
            continue
        m = _IDENT.match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = m.end()
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "(":
                line = text.count("\n", 0, i) + 1
                args, i = _read_cmake_args(text, j + 1)
                calls.append((m.group(0).lower(), args, line))
                continue
            i = m.end()
            continue
        i += 1
    return calls


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


# ---------------------------------------------------------------------------
# Pages have owners (check f)
#
# Every page of the window, and every part of MainPanel, belongs to one folder:
# only that folder writes its controls (values, attributes, items, lines,
# pictures, plots, the shown tab).  Another folder that needs something shown
# there calls a small function the owner offers ("show X").  Reading another
# page's control is allowed.  The owners follow what each folder owns (README,
# "Layout"):
#
#   shell        the main window's frame (the panel itself, its tab control,
#                the brand's logo) and the CONNECT page with the link line of
#                MainPanel (COM port, IP address, TCP port)
#   window       HelpPanel, the StatusLine and the ConnectionLog
#   parameters   EVAL and OPTICS, SEND / GET with the parameter target, and the
#                fields of the parameter frame shown elsewhere: E-BEG / E-END,
#                EVAL-MODE, RS-232-MODE on RECORDER, the baud rate on CONNECT
#   acquisition  RUN / VIDEO / STOP, the measurement indicators, LEDs, max/min
#                group and statistics strip, the roll, video and pixel bar
#                graphs with their captions and switches (ZOOM, RAW, MM)
#   calibration  CALIB, TWO-POINT CALIBRATION and CALIBRATION DATA
#   recorder     RECORDER (but RS-232-MODE, a parameter frame field)
#
# A write is a call of a function whose name begins with one of WRITE_VERBS
# (the widget layer's setters, the graph kit, the combo kit, the look helpers,
# a folder's own "show" helpers; not the keys' shortcuts, which are wired like
# callbacks) that names, among its own arguments, a control
# id `form::<PAGE>_<name>` or else a panel handle `Panels.<page>`.  A control id
# decides the owner; a panel handle alone decides it for the pages with one
# owner, and for MainPanel only in a panel-wide call (SetPanelAttribute,
# DisplayPanel, ...).  Ids and handles inside a nested call are that call's
# business (a value read from another page and written here is a read).  A name
# a file gives one id or handle (`constexpr int kLed = form::MAINPANEL_LEDtrigger;`,
# `const int main = Panels.main`) stands for it.  What the check cannot see:
# handles or ids that reach a write through tables, parameters or member pointers.

PAGE_PREFIXES = {
    # Panels member: (prefix of the control ids, owner of the page)
    "main": ("MAINPANEL", "shell"),
    "help": ("HELPPANEL", "window"),
    "eval": ("EVALPAGE", "parameters"),
    "optics": ("OPTICSPAGE", "parameters"),
    "calib": ("CALIBPAGE", "calibration"),
    "calibSteps": ("CALIBSTEPSPAGE", "calibration"),
    "calibData": ("CALIBDATAPAGE", "calibration"),
    "recorder": ("RECORDERPAGE", "recorder"),
    "connect": ("CONNECTPAGE", "shell"),
}
PAGE_OF_PREFIX = {prefix: page for page, (prefix, _) in PAGE_PREFIXES.items()}

# Controls whose owner is not their page's owner (MainPanel's parts above all).
_MAIN_PARTS = {
    "acquisition": """BTNRun BTNStop BTNVideo TOGGButtonZoom TOGGButtonRaw BINSWmillimeter
        GRAPHRaw GRAPHVideo TEXTrollCaption TEXTvideoCaption GRAPHpixelBar NUMmValue NUMmmValue
        NUMeLeft NUMeRight NUMupperMm NUMlowerMm NUMrefLeft NUMrefRight NUMrate
        LEDout0 LEDout1 DECOtrigger NUMtrigPix LEDtrigger LEDdirt LEDpart DECOmaxmin1 NUMvalue
        NUMmax NUMmin ButtonReset DECOstats TEXTstatN TEXTstatMean TEXTstatSigma TEXTstatUnit
        TEXTstatMin TEXTstatMax TEXTstatCp TEXTstatCpk""",
    "parameters": "BTNSend BTNGet RBTRam RBTEeprom RBTFile NEDITEdgeLeft NEDITEdgeRight TEXTevalMode",
    "window": "TEXTstatus",
    "shell": "NUMcomPort TEXTipAddress TEXTtcpPort DECObrand PICTURElogo TABmain",
}
CONTROL_OWNERS = {"MAINPANEL_" + name: owner
                  for owner, names in _MAIN_PARTS.items() for name in names.split()}
CONTROL_OWNERS.update({
    "CONNECTPAGE_TEXTconnectionLog": "window",    # the ConnectionLog
    "RECORDERPAGE_DROPrs232mode": "parameters",   # a field of the parameter frame, sent with SEND
    "CONNECTPAGE_DROPBaudRate": "parameters",     # a field of the parameter frame
})

# Writes not yet mended: (file, control id or Panels.<page>), to be taken off as
# the owners offer their functions.  An entry no longer found is shown as a note.
PAGE_WRITES_NOT_YET_MENDED: set = set()

# Verbs that begin the name of a function that changes what a control shows.
WRITE_VERBS = ("Set", "Show", "Insert", "Delete", "Clear", "Replace", "Reset", "Display",
               "Plot", "Refresh", "Hide", "Dim", "Fill", "Put", "Mark", "Apply",
               "Combo_Insert", "Combo_Delete", "Combo_Set", "Combo_New", "Combo_Discard")
# Names that begin with a verb above but change nothing shown: keys are wired
# like callbacks.
NOT_WRITES = ("SetPanelShortcut", "SetCtrlShortcut")
# Calls that act on a whole panel, not on one control.
PANEL_WIDE = re.compile(r"Panel|TabPage")

# Folders whose writes are checked: every folder above the widget layer.
PAGE_CHECKED_ABOVE = 1

_CALL_RE = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
_CONTROL_ID_RE = re.compile(r"\b(?:form\s*::\s*)?([A-Z]+)_(\w+)")
_PANEL_RE = re.compile(r"\bPanels\s*\.\s*([A-Za-z_]\w*)")


def control_owner(control_id):
    """Owner folder of a control id like EVALPAGE_DROPpolarity, or None."""
    if control_id in CONTROL_OWNERS:
        return CONTROL_OWNERS[control_id]
    prefix = control_id.split("_", 1)[0]
    page = PAGE_OF_PREFIX.get(prefix)
    return PAGE_PREFIXES[page][1] if page else None


def _top_level_args(text, start):
    """The text of a call's arguments from just after its '(' with nested calls
    and parentheses blanked out, and the index after the closing ')'."""
    depth = 1
    out = []
    i, n = start, len(text)
    while i < n and depth:
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                break
        out.append(c if depth == 1 else (" " if c != "\n" else "\n"))
        i += 1
    return "".join(out), i + 1


_RANGE_FOR_RE = re.compile(r"\bfor\s*\(\s*(?:const\s+)?(?:int|auto)\s*&?\s*([A-Za-z_]\w*)\s*:\s*\{([^{}]*)\}\s*\)")
_ALIAS_RE = re.compile(r"\b([A-Za-z_]\w*)\s*=\s*((?:form\s*::\s*)?[A-Z]+_\w+|Panels\s*\.\s*[A-Za-z_]\w*)\s*[,;)]")


def _aliases(text):
    """{name: what it stands for} of the names a file gives one control id or panel
    handle (`constexpr int kLed = form::MAINPANEL_LEDtrigger;`, `const int main =
    Panels.main, ...`); a name given two different ones stands for neither."""
    seen = {}
    for m in _ALIAS_RE.finditer(text):
        value = re.sub(r"\s+", "", m.group(2)).replace("form::", "")
        seen.setdefault(m.group(1), set()).add(value)
    return {name: values.pop() for name, values in seen.items() if len(values) == 1}


def _loop_aliases(text):
    """[(start, end, name, ids)]: in a loop `for (int c : {form::A, form::B})` the
    name stands for each id in turn, from the loop's head to its body's end."""
    loops = []
    for m in _RANGE_FOR_RE.finditer(text):
        ids = [re.sub(r"\s+", "", v).replace("form::", "") for v in m.group(2).split(",") if v.strip()]
        if not ids or not all(_CONTROL_ID_RE.fullmatch(v) for v in ids):
            continue
        j = m.end()
        while j < len(text) and text[j].isspace():
            j += 1
        if j < len(text) and text[j] == "{":
            depth = 0
            for k in range(j, len(text)):
                if text[k] == "{":
                    depth += 1
                elif text[k] == "}":
                    depth -= 1
                    if depth == 0:
                        break
            end = k
        else:
            end = text.find(";", j)
            end = len(text) if end < 0 else end
        loops.append((m.start(), end, m.group(1), " ".join(ids)))
    return loops


def page_writes(text):
    """[(line, function, [(control id or 'Panels.<page>', owner)])] of the calls in
    `text` (comments and strings blanked) that write a control of the window."""
    found = []
    file_aliases = _aliases(text)
    loops = _loop_aliases(text)
    for m in _CALL_RE.finditer(text):
        name = m.group(1)
        if not (name[:1].upper() + name[1:]).startswith(WRITE_VERBS) or name in NOT_WRITES:
            continue  # a folder's own helpers may begin in lower case: setEnabled
        args, _ = _top_level_args(text, m.end())
        aliases = dict(file_aliases)
        aliases.update({alias: ids for start, end, alias, ids in loops if start <= m.start() <= end})
        if aliases:
            args = re.sub(r"(?<![.:\w])([A-Za-z_]\w*)\b(?!\s*[(.])",
                          lambda a: aliases.get(a.group(1), a.group(1)), args)
        targets = []
        for cm in _CONTROL_ID_RE.finditer(args):
            cid = cm.group(1) + "_" + cm.group(2)
            owner = control_owner(cid) if cm.group(1) in PAGE_OF_PREFIX else None
            if owner:
                targets.append((cid, owner))
        if not targets:
            for pm in _PANEL_RE.finditer(args):
                page = pm.group(1)
                if page not in PAGE_PREFIXES:
                    continue
                if page == "main" and not PANEL_WIDE.search(name):
                    continue  # which part of MainPanel: the control id would say
                targets.append(("Panels." + page, PAGE_PREFIXES[page][1]))
        if targets:
            found.append((text.count("\n", 0, m.start()) + 1, name, targets))
    return found


# ---------------------------------------------------------------------------
# No mutable namespace-scope variables above src/platform (check g)
#
# The process will serve several sensors at once, so state lives in a session
# object per sensor, not in the process.  Every variable declared at namespace
# scope in a folder above src/platform is an offence unless it is const or
# constexpr: globals, `extern` declarations and their definitions, file-scope
# `static`, variables in anonymous namespaces, and class `static` data members.
# A pointer counts as const only when the pointer itself is (`const char* const`);
# `const char* x` can be pointed elsewhere, and `T* const p = new T` holds the
# state of the T made for it.  Function-local statics are
# process-wide state too: they are counted and checked the same way, but
# reported apart.
#
# A variable stays only with a reason that will not go away, in
# GLOBAL_EXCEPTIONS, by file (relative to the root) and name (Class::name for a
# static member); an entry no longer found is shown as a note, to be taken off.

GLOBAL_EXCEPTIONS = {
    ("src/shell/main.cpp", "g_signalPipe"):
        "the self-pipe of the panel's signal handler: a signal handler can reach nothing else",
    ("src/cli/cli.cpp", "g_stopPipe"):
        "the self-pipe of the tool's signal handler: a signal handler can reach nothing else",
    ("src/cli/cli.cpp", "g_stopSignal"):
        "the signal the tool's handler caught, a sig_atomic_t: a signal handler can reach nothing else",
    ("src/shell/app.cpp", "g_app"):
        "the running application root: the signal pipe's handler and the test fixtures reach "
        "the panel through it; everything else hangs from the root",
    ("src/link/gate.cpp", "g_exchangesWaiting"):
        "waits nest on the process's one event loop: how many exchanges wait, over every link",
    ("src/link/gate.cpp", "g_putOff"):
        "waits nest on the process's one event loop: the links whose work a wait on another link put off",
    ("src/link/link.cpp", "comPorts"):
        "the COM-port map: which device of this machine answers to COM n is the same for every link",
}

GLOBALS_ABOVE = 1  # folders on floors above this one are checked


def strip_code(text):
    """Blanks comments and preprocessor lines, turns every string literal into ""
    and every character literal into 0, keeping each newline in place."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            at_line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            out.append(" ")
            i += 1
            continue
        if at_line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                if text.startswith("/*", i):
                    j = text.find("*/", i + 2)
                    j = n if j < 0 else j + 2
                    out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
                    i = j
                    continue
                out.append(" ")
                i += 1
            continue
        at_line_start = False
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == '"' and re.search(r"(?:^|[^A-Za-z0-9_])(?:u8|u|U|L)?R$", text[max(0, i - 4):i]):
            p = text.find("(", i + 1)
            end = ")" + text[i + 1:p] + '"' if p >= 0 else '"'
            j = text.find(end, p + 1) if p >= 0 else -1
            j = n if j < 0 else j + len(end)
            body = text[i:j]
            out.append('""' + "".join("\n" for ch in body if ch == "\n"))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "0")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


_TOKEN_RE = re.compile(r'[A-Za-z_]\w*|\d[\w.\']*|""|::|->|\.\.\.|\S')


def tokenize(text):
    """[(token, line)] of code stripped by strip_code."""
    toks = []
    line = 1
    pos = 0
    for m in _TOKEN_RE.finditer(text):
        line += text.count("\n", pos, m.start())
        pos = m.start()
        toks.append((m.group(0), line))
    return toks


_OPEN = {"(": ")", "[": "]", "{": "}"}
_ACCESS = {"public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"}
_NOT_DECLARATIONS = {"using", "typedef", "friend", "static_assert", "namespace", "template",
                     "concept", "requires", "asm", "operator"}
_SPECIFIERS = {"static", "extern", "inline", "thread_local", "constinit", "mutable", "volatile",
               "register", "unsigned", "signed", "long", "short", "struct", "class", "union",
               "enum", "typename", "const", "constexpr", "consteval", "auto"}
_LITERAL_START = re.compile(r'^(?:\d|""|true$|false$|nullptr$|-|\{)')


def _match(toks, i):
    """Index of the bracket closing the one at toks[i]."""
    want = _OPEN[toks[i][0]]
    opener = toks[i][0]
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j][0]
        if t == opener:
            depth += 1
        elif t == want:
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def _drop_template_heads(stmt):
    """A statement without its leading `template < ... >` heads and attributes."""
    out = list(stmt)
    changed = True
    while changed and out:
        changed = False
        if out[0][0] == "template" and len(out) > 1 and out[1][0] == "<":
            depth = 0
            for j in range(1, len(out)):
                if out[j][0] == "<":
                    depth += 1
                elif out[j][0] == ">":
                    depth -= 1
                    if depth == 0:
                        out = out[j + 1:]
                        changed = True
                        break
            else:
                return []
        elif out[0][0] == "[" and len(out) > 1 and out[1][0] == "[":
            j = _match(out, 0)
            out = out[j + 1:]
            changed = True
    return out


def _split_top(stmt, sep):
    """Splits a statement at `sep` outside (), [], {} and template arguments."""
    parts, cur = [], []
    depth = 0
    angle = 0
    prev = None
    for tok in stmt:
        t = tok[0]
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif depth == 0 and t == "<" and prev is not None and re.match(r"[A-Za-z_]", prev):
            angle += 1
        elif depth == 0 and t == ">" and angle > 0:
            angle -= 1
        if t == sep and depth == 0 and angle == 0:
            parts.append(cur)
            cur = []
        else:
            cur.append(tok)
        prev = t
    parts.append(cur)
    return parts


def _first_at_top(stmt, wanted):
    """Index of the first token in `wanted` outside brackets and template arguments."""
    depth = angle = 0
    prev = None
    for k, tok in enumerate(stmt):
        t = tok[0]
        if depth == 0 and angle == 0 and t in wanted:
            return k
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif depth == 0 and t == "<" and prev is not None and re.match(r"[A-Za-z_]", prev):
            angle += 1
        elif depth == 0 and t == ">" and angle > 0:
            angle -= 1
        prev = t
    return -1


def _qualified_name(head, k):
    """The name at head[k] with the `A::B::` in front of it."""
    parts = [head[k][0]]
    while k >= 2 and head[k - 1][0] == "::" and re.match(r"[A-Za-z_]", head[k - 2][0]):
        parts.insert(0, head[k - 2][0])
        k -= 2
    return "::".join(parts)


def _pointer_const(tokens):
    """True when the declarator part `tokens` (between the type and the name)
    makes the object itself const: no pointer, or const after the last '*'."""
    stars = [k for k, t in enumerate(tokens) if t[0] == "*"]
    if not stars:
        return None  # no pointer: the specifiers decide
    return any(t[0] == "const" for t in tokens[stars[-1] + 1:])


def declared_variables(stmt, in_class, local=False):
    """[(name, line, const)] of the variables one declaration statement (tokens,
    no closing ';') declares; nothing for functions, types and the like.  In a
    function (`local`) `static T name(args)` initialises a variable; outside one
    it is taken for a function's declaration unless its first argument is a
    literal."""
    stmt = _drop_template_heads(stmt)
    stmt = [t for t in stmt if t[0] not in ("alignas",)]
    if not stmt:
        return []
    words = [t[0] for t in stmt]
    if words[0] in _NOT_DECLARATIONS:
        return []
    if words[0] == "extern" and len(words) > 1 and words[1] == '""':
        stmt = stmt[2:]
        words = words[2:]
        if not stmt:
            return []
    cut = _first_at_top(stmt, {"=", "(", "{}"})
    if in_class and "static" not in (words if cut < 0 else words[:cut]):
        return []  # an ordinary data member: the object's own
    if words[0] in ("class", "struct", "union", "enum") and "{}" not in words:
        return []  # a type named, or declared ahead
    if words[0] in ("class", "struct", "union", "enum") and "{}" in words:
        # A type defined here: what follows its body declares variables of it.
        k = words.index("{}")
        rest = stmt[k + 1:]
        if not any(re.match(r"[A-Za-z_]", t[0]) for t in rest):
            return []
        stmt = [("T", stmt[0][1])] + rest
        words = [t[0] for t in stmt]
    found = []
    chunks = _split_top(stmt, ",")
    first = chunks[0]
    eq = _first_at_top(first, {"="})
    head = first[:eq] if eq >= 0 else first
    # A function pointer (or a pointer to an array): `T (*name)(args)`.
    paren = _first_at_top(head, {"("})
    base_const = None
    if paren >= 0:
        close = _match(head, paren)
        inner = head[paren + 1:close]
        inner_words = [t[0] for t in inner]
        if "(" in inner_words:
            return []  # a function returning a pointer to a function
        if inner_words and inner_words[0] in ("*", "&") and any(
                re.match(r"[A-Za-z_]", w) for w in inner_words):
            idents = [k for k, t in enumerate(inner) if re.match(r"[A-Za-z_]", t[0]) and t[0] != "const"]
            name = _qualified_name(inner, idents[-1])
            const = bool(_pointer_const(inner[:idents[-1]]))
            leading = [t[0] for t in head[:paren]]
            return [(name, inner[idents[-1]][1], const or "constexpr" in leading)]
        # `T name(value)`: a variable initialised directly; anything else is a function.
        if not (inner_words and (local or _LITERAL_START.match(inner_words[0]))):
            return []
        head = head[:paren]
    # Drop array bounds and a brace initialiser behind the name.
    while head and head[-1][0] in ("]", "{}"):
        if head[-1][0] == "{}":
            head = head[:-1]
            continue
        depth = 0
        for j in range(len(head) - 1, -1, -1):
            if head[j][0] == "]":
                depth += 1
            elif head[j][0] == "[":
                depth -= 1
                if depth == 0:
                    head = head[:j]
                    break
        else:
            head = []
    idents = [k for k, t in enumerate(head) if re.match(r"[A-Za-z_]", t[0])]
    if not idents:
        return []
    k = idents[-1]
    if head[k][0] in _SPECIFIERS or head[k][0] in ("operator",) or k == 0 and len(head) == 1:
        return []  # no declarator: `struct X;`, a lone type
    name_k = k
    # The type ends where the declarator's '*', '&' and qualifiers start.
    start = k
    while start > 0 and head[start - 1][0] == "::":
        start -= 2
    decl_start = start
    while decl_start > 0 and head[decl_start - 1][0] in ("*", "&", "&&", "const", "volatile"):
        decl_start -= 1
    leading = head[:decl_start]
    spec_words = set()
    angle = 0
    for t in leading:
        if t[0] == "<":
            angle += 1
        elif t[0] == ">":
            angle -= 1
        elif angle == 0:
            spec_words.add(t[0])
    if not leading:
        return []
    base_const = "const" in spec_words or "constexpr" in spec_words
    ptr = _pointer_const(head[decl_start:start])
    if ptr is None:  # `int const x`: the qualifier after the type
        base_const = base_const or any(t[0] == "const" for t in head[decl_start:start])
    const = ("constexpr" in spec_words) or (base_const if ptr is None else ptr)
    # A const pointer to an object made for it (`Link* const link = new Link`)
    # holds that object's state all the same.
    if const and ptr and eq >= 0 and first[eq + 1:eq + 2] and first[eq + 1][0] == "new" and not base_const:
        const = False
    found.append((_qualified_name(head, name_k), head[name_k][1], const))
    for chunk in chunks[1:]:
        eq = _first_at_top(chunk, {"=", "{", "(", "["})
        part = chunk[:eq] if eq >= 0 else chunk
        idents = [k for k, t in enumerate(part) if re.match(r"[A-Za-z_]", t[0]) and t[0] != "const"]
        if not idents:
            continue
        k = idents[0]
        ptr = _pointer_const(part[:k])
        c = ("constexpr" in spec_words) or (base_const if ptr is None else ptr)
        found.append((part[k][0], part[k][1], c))
    return found


def _local_statics(toks, lo, hi, found):
    """Adds the function-local statics in toks[lo:hi] to found as ('local', ...)."""
    k = lo
    prev = "{"
    while k < hi:
        t = toks[k][0]
        if t == "static" and prev in (";", "{", "}", ":", ")"):
            j = k
            depth = 0
            while j < hi:
                w = toks[j][0]
                if w in "([{":
                    depth += 1
                elif w in ")]}":
                    depth -= 1
                elif w == ";" and depth == 0:
                    break
                j += 1
            stmt = []
            m = k
            while m < j:
                if toks[m][0] == "{":
                    e = _match(toks, m)
                    stmt.append(("{}", toks[m][1]))
                    m = e + 1
                else:
                    stmt.append(toks[m])
                    m += 1
            for name, line, const in declared_variables(stmt, False, local=True):
                found.append(("local", name, line, const))
            k = j
            prev = ";"
            continue
        prev = t
        k += 1


def scan_variables(text):
    """[(kind, name, line, const)] of the variables one C++ file declares outside
    functions (kind 'namespace', or 'member' for a class's static data member) and
    the statics inside its functions (kind 'local')."""
    toks = tokenize(strip_code(text))
    found = []
    scopes = []  # ('ns', None, '') or ('class', statement before the body, its name)
    stmt = []
    i, n = 0, len(toks)

    def in_class():
        return bool(scopes) and scopes[-1][0] == "class"

    def finish(st):
        kind = "member" if in_class() else "namespace"
        for name, line, const in declared_variables(st, in_class()):
            if kind == "member" and scopes[-1][2]:
                name = scopes[-1][2] + "::" + name
            found.append((kind, name, line, const))

    def class_name(st):
        words = [w for w, _ in _drop_template_heads(st)]
        for k, w in enumerate(words):
            if w in ("class", "struct", "union") and k + 1 < len(words) and \
                    re.match(r"[A-Za-z_]", words[k + 1]) and words[k + 1] not in ("final", "alignas"):
                return words[k + 1]
        return ""

    while i < n:
        t = toks[i][0]
        if t == ";":
            finish(stmt)
            stmt = []
            i += 1
        elif t == ":" and stmt and stmt[-1][0] in _ACCESS and in_class():
            stmt = []
            i += 1
        elif t == "{":
            st = _drop_template_heads(stmt)
            words = [w for w, _ in st]
            top_paren = _first_at_top(st, {"("}) >= 0
            if words[:1] == ["namespace"] or words[:2] == ["inline", "namespace"] or \
                    (words[:2] == ["extern", '""'] and len(words) == 2):
                scopes.append(("ns", None, ""))
                stmt = []
                i += 1
            elif _first_at_top(st, {"="}) >= 0 or not words:
                e = _match(toks, i)
                _local_statics(toks, i + 1, e, found)  # lambdas in an initialiser
                stmt.append(("{}", toks[i][1]))
                i = e + 1
            elif "enum" in words and not top_paren:
                e = _match(toks, i)
                stmt.append(("{}", toks[i][1]))
                i = e + 1
            elif any(w in ("class", "struct", "union") for w in words) and not top_paren:
                scopes.append(("class", stmt, class_name(stmt)))
                stmt = []
                i += 1
            elif not top_paren:
                e = _match(toks, i)  # `T name{...}`
                stmt.append(("{}", toks[i][1]))
                i = e + 1
            else:
                e = _match(toks, i)
                j = e + 1
                # A constructor's member initialisers in braces: `: a{1}, b{2} {`.
                while j < n and toks[j][0] == ",":
                    j += 1
                    while j < n and toks[j][0] not in ("(", "{", ";", "}"):
                        j += 1
                    if j < n and toks[j][0] in ("(", "{"):
                        j = _match(toks, j) + 1
                if j != e + 1 and j < n and toks[j][0] == "{":
                    e = _match(toks, j)
                _local_statics(toks, i + 1, e, found)  # the function's body
                stmt = []
                i = e + 1
        elif t == "}":
            if scopes:
                kind, saved, _ = scopes.pop()
                if kind == "class":
                    stmt = saved + [("{}", toks[i][1])]
                else:
                    stmt = []
            else:
                stmt = []
            i += 1
        else:
            stmt.append(toks[i])
            i += 1
    return found


# The checks

class House:
    def __init__(self, root):
        self.root = root
        self.src = os.path.join(root, "src")
        self.offences = []  # (check, file, line, text)
        self.notes = []
        self.files = []  # every scanned file under src/
        self.includes = {}  # path -> [(line, kind, name)]
        self.header_folder = {}  # header name -> folder
        self.header_path = {}  # header name -> file, for names used by one folder only
        self.include_count = 0
        self._variables = None

    def offence(self, check, file, line, text):
        self.offences.append((check, file, line, text))

    def folder_of(self, path):
        """Top folder under src/ of a path inside src/, or '' for files in src/ itself."""
        parts = os.path.relpath(path, self.src).split(os.sep)
        return parts[0] if len(parts) > 1 else ""

    def collect(self):
        if not os.path.isdir(self.src):
            self.offence("a", "", 0, "%s: no src folder" % self.root)
            return
        owners = {}
        for dirpath, dirnames, filenames in os.walk(self.src):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, name)
                self.files.append(path)
                if name.endswith(HEADER_EXT):
                    owners.setdefault(name, []).append(path)
        unplaced = set()
        for path in self.files:
            folder = self.folder_of(path)
            if folder not in FLOORS and folder not in unplaced:
                unplaced.add(folder)
                where = "src/" + folder if folder else "src/ itself"
                self.offence("b", rel(path, self.root), 0,
                             "%s: %s is on no floor; give it one in scripts/check_house.py"
                             % (rel(path, self.root), where))
        for name, paths in sorted(owners.items()):
            folders = sorted({self.folder_of(p) for p in paths})
            if len(folders) > 1:
                self.offence("a", name, 0, "header name %s is used in more than one folder: %s"
                             % (name, ", ".join(rel(p, self.root) for p in paths)))
            else:
                self.header_folder[name] = folders[0]
                self.header_path[name] = paths[0]
        for path in self.files:
            self.includes[path] = scan_includes(path)
            self.include_count += len(self.includes[path])

    def resolve(self, path, name):
        """The file under src/ that `#include "name"` in `path` reaches, or None for a
        header from outside src/ (or a name used by two folders)."""
        local = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if os.path.isfile(local) and not os.path.relpath(local, self.src).startswith(".."):
            return local
        if "/" not in name:
            return self.header_path.get(name)
        for base in [self.src] + [os.path.join(self.src, f) for f in sorted(FLOORS)]:
            cand = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(cand) and not os.path.relpath(cand, self.src).startswith(".."):
                return cand
        return None

    def check_floors(self):
        for path in self.files:
            folder = self.folder_of(path)
            floor = FLOORS.get(folder)
            if floor is None:
                continue
            for line, kind, name in self.includes[path]:
                if kind != '"':
                    continue
                target = self.resolve(path, name)
                if target is None:
                    continue
                tfolder = self.folder_of(target)
                tfloor = FLOORS.get(tfolder)
                if tfloor is None or tfolder == folder:
                    continue
                where = "%s:%d:" % (rel(path, self.root), line)
                if tfloor > floor:
                    self.offence("b", rel(path, self.root), line,
                                 "%s includes header of folder src/%s (%s), floor %d > %d"
                                 % (where, tfolder, name, tfloor, floor))
                elif tfloor == floor:
                    self.offence("b", rel(path, self.root), line,
                                 "%s includes header of folder src/%s (%s), sibling on floor %d"
                                 % (where, tfolder, name, floor))

    def gui_reach(self, path, seen):
        """(header, file, line) of the first Qt Widgets/Gui include that `path` reaches
        through its own includes, or None."""
        if path in seen:
            return None
        seen.add(path)
        for line, kind, name in self.includes.get(path, []):
            target = self.resolve(path, name) if kind == '"' else None
            if target is None and is_gui_header(name):
                return (name, path, line)
        for line, kind, name in self.includes.get(path, []):
            if kind == '"':
                target = self.resolve(path, name)
                if target is not None:
                    hit = self.gui_reach(target, seen)
                    if hit:
                        return hit
        return None

    def check_gui_includes(self):
        for path in self.files:
            folder = self.folder_of(path)
            if folder not in CORE_ONLY:
                continue
            for line, kind, name in self.includes[path]:
                target = self.resolve(path, name) if kind == '"' else None
                where = "%s:%d:" % (rel(path, self.root), line)
                shown = "<%s>" % name if kind == "<" else '"%s"' % name
                if target is None:
                    if is_gui_header(name):
                        self.offence("c", rel(path, self.root), line,
                                     "%s includes Qt Widgets/Gui header %s in src/%s"
                                     % (where, shown, folder))
                    continue
                # A header of this folder or of another widget-free folder is
                # reported at its own line.
                if self.folder_of(target) in CORE_ONLY:
                    continue
                hit = self.gui_reach(target, set())
                if hit:
                    self.offence("c", rel(path, self.root), line,
                                 "%s includes %s, which brings in Qt Widgets/Gui header <%s> "
                                 "(%s:%d) into src/%s"
                                 % (where, shown, hit[0], rel(hit[1], self.root), hit[2], folder))

    def check_optional_includes(self):
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames[:] = sorted(
                d for d in dirnames
                if d != ".git"
                and not (dirpath == self.root and d.startswith("build"))
                and not os.path.isfile(os.path.join(dirpath, d, "CMakeCache.txt")))
            for name in sorted(filenames):
                if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                    continue
                path = os.path.join(dirpath, name)
                for command, args, line in cmake_calls(read_text(path)):
                    if command == "include" and any(a == "OPTIONAL" for a, _ in args[1:]):
                        self.offence("e", rel(path, self.root), line,
                                     "%s:%d: include(%s OPTIONAL): a missing file must stop "
                                     "the configure step" % (rel(path, self.root), line,
                                                            args[0][0] if args else ""))

    def core_targets(self):
        """[(target, defining file)] of the add_library lines of the widget-free folders."""
        targets = []
        for folder in CORE_ONLY:
            path = os.path.join(self.src, folder, "CMakeLists.txt")
            if not os.path.isfile(path):
                continue
            for command, args, line in cmake_calls(read_text(path)):
                if command != "add_library" or not args:
                    continue
                if len(args) > 1 and args[1][0] == "ALIAS":
                    continue
                name = args[0][0]
                if "${" in name:
                    self.notes.append("%s:%d: library name %s not followed (a variable)"
                                      % (rel(path, self.root), line, name))
                    continue
                targets.append((name, "%s:%d" % (rel(path, self.root), line)))
        return targets

    def check_link_deps(self, build):
        targets = self.core_targets()
        if not targets:
            self.notes.append("no library in the widget-free folders to follow")
            return
        cache = os.path.join(build, "CMakeCache.txt")
        if not os.path.isfile(cache):
            self.offence("d", "", 0, "%s is not a configured build directory (no CMakeCache.txt)"
                         % build)
            return
        cmake = cmake_of(build)
        if cmake is None:
            self.offence("d", "", 0, "no cmake to write the dependency graph with")
            return
        with tempfile.TemporaryDirectory(prefix="house-") as tmp:
            dot = os.path.join(tmp, "deps.dot")
            run = subprocess.run([cmake, "--graphviz=" + dot, "."], cwd=build,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 universal_newlines=True)
            if run.returncode != 0:
                lines = [l.rstrip() for l in run.stdout.splitlines() if l.strip()]
                first = next((i for i, l in enumerate(lines) if l.startswith("CMake Error")),
                             max(0, len(lines) - 8))
                shown = lines[first:first + 10] + (["..."] if len(lines) > first + 10 else [])
                self.offence("d", "", 0, "cmake --graphviz failed in %s (exit %d):\n    %s"
                             % (build, run.returncode, "\n    ".join(shown)))
            # cmake writes the graph even when the generate step fails: follow it anyway.
            if not os.path.isfile(dot):
                return
            labels, edges = parse_dot(read_text(dot))
        for name, where in targets:
            for reached, path in forbidden_reach(name, labels, edges):
                self.offence("d", where, 0,
                             "%s: %s links %s (%s)" % (where, name, reached, " -> ".join(path)))
            if name not in labels.values():
                self.offence("d", where, 0, "%s: %s is not in the dependency graph of %s"
                             % (where, name, build))


    def check_pages(self):
        seen = set()
        for path in self.files:
            folder = self.folder_of(path)
            floor = FLOORS.get(folder)
            if floor is None or floor <= PAGE_CHECKED_ABOVE:
                continue
            text = strip_code(read_text(path))
            file = rel(path, self.root)
            for line, name, targets in page_writes(text):
                for target, owner in targets:
                    if owner == folder:
                        continue
                    if (file, target) in PAGE_WRITES_NOT_YET_MENDED:
                        seen.add((file, target))
                        continue
                    where = "%s:%d:" % (rel(path, self.root), line)
                    self.offence("f", rel(path, self.root), line,
                                 "%s %s writes %s, which src/%s owns (src/%s may only read it; "
                                 "let src/%s offer a function that shows it)"
                                 % (where, name, target, owner, folder, owner))
        for file, target in sorted(PAGE_WRITES_NOT_YET_MENDED):
            if (file, target) not in seen and os.path.isfile(os.path.join(self.root, file)):
                self.notes.append("%s: the write of %s is on the list PAGE_WRITES_NOT_YET_MENDED "
                                  "but no longer there; take it off" % (file, target))

    def variables(self):
        """{file: [(kind, name, line, const)]} of the folders above src/platform."""
        if self._variables is None:
            self._variables = {}
            for path in self.files:
                floor = FLOORS.get(self.folder_of(path))
                if floor is None or floor <= GLOBALS_ABOVE:
                    continue
                self._variables[rel(path, self.root)] = scan_variables(read_text(path))
        return self._variables

    def check_globals(self):
        listed = set()
        for file, found in sorted(self.variables().items()):
            for kind, name, line, const in found:
                if const:
                    continue
                if (file, name) in GLOBAL_EXCEPTIONS:
                    listed.add((file, name))
                    continue
                what = {"namespace": "mutable namespace-scope variable",
                        "member": "mutable static data member",
                        "local": "mutable function-local static"}[kind]
                self.offence("g", file, line,
                             "%s:%d: %s %s: process-wide state belongs in a session object "
                             "(or give it a reason in GLOBAL_EXCEPTIONS)" % (file, line, what, name))
        for (file, name) in sorted(GLOBAL_EXCEPTIONS):
            if (file, name) not in listed and file in self.variables():
                self.notes.append("%s: %s is in GLOBAL_EXCEPTIONS but no longer a mutable variable "
                                  "there; take it off" % (file, name))

    def globals_report(self):
        """Lines: per folder, the mutable namespace-scope variables (names) and the
        mutable function-local statics, each counted once per name."""
        per = {}
        for file, found in self.variables().items():
            folder = self.folder_of(os.path.join(self.root, file))
            spaces = per.setdefault(folder, ({}, {}))
            for kind, name, line, const in found:
                if const:
                    continue
                book = spaces[1] if kind == "local" else spaces[0]
                # An extern declaration and its definition are one variable.
                book.setdefault(name, set()).add(os.path.basename(file))
        lines = ["mutable namespace-scope variables per folder (function-local statics apart)"]
        total = [0, 0]
        for folder in sorted(per, key=lambda f: (FLOORS.get(f, 0), f)):
            names, locals_ = per[folder]
            total[0] += len(names)
            total[1] += len(locals_)
            lines.append("  src/%-12s %3d  %s" % (folder, len(names), " ".join(
                "%s(%s)" % (n, ",".join(sorted(f))) for n, f in sorted(names.items()))))
            if locals_:
                lines.append("  %-16s %3d  %s" % ("  local statics", len(locals_), " ".join(
                    "%s(%s)" % (n, ",".join(sorted(f))) for n, f in sorted(locals_.items()))))
        lines.append("total: %d namespace-scope, %d function-local statics" % tuple(total))
        return lines

def cmake_of(build):
    """The cmake that configured `build` (from its cache), else the one on PATH."""
    try:
        for line in read_text(os.path.join(build, "CMakeCache.txt")).splitlines():
            if line.startswith("CMAKE_COMMAND:"):
                path = line.split("=", 1)[1]
                if os.path.isfile(path):
                    return path
    except OSError:
        pass
    return shutil.which("cmake")


_DOT_NODE = re.compile(r'^\s*"([^"]+)"\s*\[\s*label\s*=\s*"((?:[^"\\]|\\.)*)"', re.MULTILINE)
_DOT_EDGE = re.compile(r'^\s*"([^"]+)"\s*->\s*"([^"]+)"', re.MULTILINE)


def parse_dot(text):
    """({node id: target name}, {node id: [node ids it links]}) of cmake's graphviz output."""
    labels = {}
    for m in _DOT_NODE.finditer(text):
        labels[m.group(1)] = m.group(2).replace('\\"', '"').split("\\n")[0]
    edges = {}
    for m in _DOT_EDGE.finditer(text):
        edges.setdefault(m.group(1), []).append(m.group(2))
    return labels, edges


def forbidden_reach(target, labels, edges):
    """[(forbidden name, shortest path of names)] reached from every node named `target`."""
    found = {}
    start = [node for node, label in labels.items() if label == target]
    queue = [(node, [target]) for node in start]
    seen = set(start)
    while queue:
        node, path = queue.pop(0)
        for nxt in edges.get(node, []):
            if nxt in seen:
                continue
            seen.add(nxt)
            name = labels.get(nxt, nxt)
            if FORBIDDEN_LINK.match(name):
                found.setdefault(name, path + [name])
                continue  # what lies behind it is its own business
            queue.append((nxt, path + [name]))
    return sorted(found.items())


def run_checks(root, build):
    house = House(root)
    house.collect()
    house.check_floors()
    house.check_gui_includes()
    house.check_optional_includes()
    house.check_pages()
    house.check_globals()
    if build:
        house.check_link_deps(build)
    else:
        house.notes.append("no build directory given: link dependencies (check d) not checked")
    return house


def main(argv):
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = list(argv)
    if args[:1] == ["--self-test"]:
        return self_test()
    report = False
    if "--globals-report" in args:
        args.remove("--globals-report")
        report = True
    if args[:1] == ["--root"]:
        if len(args) < 2:
            print("usage: check_house.py [--root DIR] [--globals-report] [build-dir] | --self-test", file=sys.stderr)
            return 2
        root = os.path.abspath(args[1])
        args = args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        print("usage: check_house.py [--root DIR] [--globals-report] [build-dir] | --self-test", file=sys.stderr)
        return 2
    build = os.path.abspath(args[0]) if args else None
    if report:
        house = House(root)
        house.collect()
        for line in house.globals_report():
            print(line)
        return 0
    house = run_checks(root, build)
    for note in house.notes:
        print("house check: note: " + note)
    order = "abcdefg"
    for check, file, line, text in sorted(house.offences,
                                          key=lambda o: (order.index(o[0]), o[1], o[2], o[3])):
        print(text)
    counts = "%d files, %d includes" % (len(house.files), house.include_count)
    if house.offences:
        print("house check: %d offences (%s)" % (len(house.offences), counts))
        return 1
    print("house check: ok (%s)" % counts)
    return 0


# Self-test

def _write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def _run_on(root, *extra):
    run = subprocess.run([sys.executable, os.path.abspath(__file__), "--root", root] + list(extra),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         universal_newlines=True)
    lines = run.stdout.splitlines()
    offences = [l for l in lines if not l.startswith("house check:")]
    return run.returncode, offences, lines


class _Failures:
    def __init__(self):
        self.count = 0

    def expect(self, what, ok, output):
        if ok:
            print("self-test: ok    " + what)
        else:
            self.count += 1
            print("self-test: FAIL  " + what)
            for line in output:
                print("    | " + line)


def _expect_offences(fail, what, root, expected, *extra):
    """`expected`: one (file:line prefix, word in the text) per offence, nothing else."""
    code, offences, lines = _run_on(root, *extra)
    matched = []
    for prefix, word in expected:
        hits = [o for o in offences if o.startswith(prefix) and word in o]
        matched.append(len(hits) == 1)
    fail.expect("%s: %d offences reported as expected" % (what, len(expected)),
                code == 1 and len(offences) == len(expected) and all(matched), lines)


def self_test():
    fail = _Failures()
    with tempfile.TemporaryDirectory(prefix="house-selftest-") as tmp:
        # The basic tree: one good include, one upward, one between siblings, one
        # widget header in src/link.
        t = os.path.join(tmp, "basic")
        _write(t, "src/platform/events.h", "#pragma once\n#include <QObject>\n")
        _write(t, "src/shell/app.h", "#pragma once\n")
        _write(t, "src/parameters/parameter_frame.h", "#pragma once\n")
        _write(t, "src/acquisition/acquisition_state.h", "#pragma once\n")
        _write(t, "src/link/link.cpp",
               '#include "events.h"\n'
               "#include <QSocketNotifier>\n")
        _write(t, "src/link/frame.cpp",
               "// the frame exchange\n"
               '#include "app.h"\n')
        _write(t, "src/acquisition/cycles.cpp",
               '#include "acquisition_state.h"\n'
               '#include "parameter_frame.h"\n')
        _write(t, "src/link/serial.cpp",
               "#include <cstdint>\n"
               "\n"
               "#include <QWidget>\n")
        _expect_offences(fail, "upward, sibling and widget include", t, [
            ("src/link/frame.cpp:2:", "floor 8 > 3"),
            ("src/acquisition/cycles.cpp:2:", "src/parameters"),
            ("src/link/serial.cpp:3:", "<QWidget>"),
        ])

        # With the three mended the same tree passes and counts what it read.
        _write(t, "src/link/frame.cpp", "// the frame exchange\n#include <cstdint>\n")
        _write(t, "src/acquisition/cycles.cpp", '#include "acquisition_state.h"\n')
        _write(t, "src/link/serial.cpp", "#include <cstdint>\n")
        code, offences, lines = _run_on(t)
        fail.expect("mended tree passes", code == 0 and not offences
                    and "house check: ok (8 files, 6 includes)" in lines, lines)

        # Names, paths, comments and the widget headers reached through another folder.
        t = os.path.join(tmp, "names")
        _write(t, "src/platform/util.h", "#pragma once\n")
        _write(t, "src/shell/util.h", "#pragma once\n")
        _write(t, "src/platform/ui.h", "#pragma once\n#include <QtWidgets/QLabel>\n")
        _write(t, "src/platform/ui_kit.h", '#pragma once\n#include "ui.h"\n')
        _write(t, "src/shell/settings.h", "#pragma once\n")
        _write(t, "src/window/form.h", "#pragma once\n")
        _write(t, "src/sensor/model.cpp",
               "/* #include \"settings.h\"\n"
               "   (an old include, commented out) */\n"
               '// #include "form.h"\n'
               'const char* s = R"(\n#include "settings.h"\n)";\n'
               '#include "../shell/settings.h"\n'
               '#include "ui_kit.h"\n'
               "#include <QtGui>\n"
               '#include "qcustomplot.h"\n'
               "#include <QTimer>\n")
        _write(t, "src/tools/x.cpp", "\n")
        _write(t, "src/platform/graph.cpp",
               '#include "ui.h"\n'
               '#include "form.h"\n'
               "#include <QtGui/qtguiversion.h>\n")
        _write(t, "src/shell/main.cpp", '#include "settings.h"\n#include "form.h"\n#include "ui.h"\n')
        _write(t, "src/sensor/detail/crc.cpp", '#include "../../shell/settings.h"\n')
        _write(t, "src/link/wire.cpp", "#include <QtGui/qtguiversion.h>\n")
        # Reported once, where the widget header is included.
        _write(t, "src/link/frame.h", "#pragma once\n\n#include <QWidget>\n")
        _write(t, "src/sensor/commands.cpp", '#include "frame.h"\n')
        _expect_offences(fail, "names, paths and comments", t, [
            ("header name util.h", "src/platform/util.h"),
            ("src/tools/x.cpp:", "no floor"),
            ("src/platform/graph.cpp:2:", "floor 2 > 1"),
            ("src/sensor/detail/crc.cpp:1:", "floor 8 > 4"),
            ("src/link/wire.cpp:1:", "<QtGui/qtguiversion.h>"),
            ("src/link/frame.h:3:", "<QWidget>"),
            ("src/sensor/model.cpp:7:", "floor 8 > 4"),
            ("src/sensor/model.cpp:8:", "QtWidgets/QLabel"),
            ("src/sensor/model.cpp:9:", "<QtGui>"),
            ("src/sensor/model.cpp:10:", "qcustomplot.h"),
            ("src/sensor/model.cpp:4:", "variable s:"),
        ])

        # The files and the command-line tool: below the shared state, widget-free,
        # and the tool apart from the panel's shell on the top floor.
        t = os.path.join(tmp, "tool")
        _write(t, "src/platform/ui.h", "#pragma once\n#include <QWidget>\n")
        _write(t, "src/platform/ini.h", "#pragma once\n")
        _write(t, "src/shared/shared_data.h", "#pragma once\n")
        _write(t, "src/shell/app.h", "#pragma once\n")
        _write(t, "src/files/record_file.h", "#pragma once\n")
        _write(t, "src/files/record_file.cpp",
               '#include "record_file.h"\n#include "ini.h"\n#include "shared_data.h"\n')
        _write(t, "src/files/parameter_file.cpp", '#include "ui.h"\n')
        _write(t, "src/cli/cli.cpp", '#include "record_file.h"\n#include "app.h"\n')
        _write(t, "src/cli/main.cpp", "#include <QCoreApplication>\n#include <QApplication>\n")
        _expect_offences(fail, "files and the command-line tool", t, [
            ("src/files/record_file.cpp:3:", "floor 6 > 5"),
            ("src/files/parameter_file.cpp:1:", "<QWidget>"),
            ("src/cli/cli.cpp:2:", "sibling on floor 8"),
            ("src/cli/main.cpp:2:", "<QApplication>"),
        ])

        # include(... OPTIONAL), also over several lines; comments and build folders do
        # not count.
        t = os.path.join(tmp, "cmake")
        _write(t, "src/platform/events.h", "#pragma once\n")
        _write(t, "CMakeLists.txt",
               "# include(a.cmake OPTIONAL)\n"
               "target_include_directories(x PUBLIC OPTIONAL)\n"
               "include(cmake/Tools.cmake)\n"
               "Include(\n  ${DIR}/ui.cmake   # window side\n  OPTIONAL)\n"
               "#[[ include(b.cmake OPTIONAL) ]]\n"
               'message("include(c.cmake OPTIONAL)")\n')
        _write(t, "cmake/Tools.cmake", 'include("${X}/y.cmake" OPTIONAL RESULT_VARIABLE r)\n')
        _write(t, "build/CMakeFiles/z.cmake", "include(z.cmake OPTIONAL)\n")
        _write(t, "out/CMakeCache.txt", "")
        _write(t, "out/w.cmake", "include(w.cmake OPTIONAL)\n")
        _expect_offences(fail, "include OPTIONAL", t, [
            ("CMakeLists.txt:4:", "ui.cmake"),
            ("cmake/Tools.cmake:1:", "y.cmake"),
        ])

        # Link dependencies through cmake's own graph.
        t = os.path.join(tmp, "deps")
        cmake = shutil.which("cmake")
        if cmake is None:
            fail.expect("cmake is on PATH for the dependency check", False, [])
        else:
            _write(t, "CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.22)\n"
                   "project(deps LANGUAGES NONE)\n"
                   "add_library(Qt6::Core INTERFACE IMPORTED)\n"
                   "add_library(Qt6::Gui INTERFACE IMPORTED)\n"
                   "set_target_properties(Qt6::Gui PROPERTIES INTERFACE_LINK_LIBRARIES Qt6::Core)\n"
                   "add_library(Qt6::Widgets INTERFACE IMPORTED)\n"
                   "set_target_properties(Qt6::Widgets PROPERTIES INTERFACE_LINK_LIBRARIES Qt6::Gui)\n"
                   "add_subdirectory(src/platform)\n"
                   "add_subdirectory(src/link)\n"
                   "add_subdirectory(src/sensor)\n")
            _write(t, "src/platform/CMakeLists.txt",
                   "add_library(durax_events INTERFACE)\n"
                   "target_link_libraries(durax_events INTERFACE Qt6::Core)\n"
                   "add_library(durax_ui INTERFACE)\n"
                   "target_link_libraries(durax_ui INTERFACE durax_events Qt6::Widgets)\n")
            _write(t, "src/link/CMakeLists.txt",
                   "add_library(durax_link INTERFACE)\n"
                   "target_link_libraries(durax_link INTERFACE durax_events)\n")
            _write(t, "src/sensor/CMakeLists.txt",
                   "add_library(durax_sensor INTERFACE)\n"
                   "target_link_libraries(durax_sensor INTERFACE durax_link durax_ui)\n")
            _write(t, "src/platform/events.h", "#pragma once\n")
            build = os.path.join(t, "build")
            conf = subprocess.run([cmake, "-S", t, "-B", build], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, universal_newlines=True)
            fail.expect("made-up project configures", conf.returncode == 0,
                        conf.stdout.splitlines())
            _expect_offences(fail, "links reaching Qt6::Widgets", t, [
                ("src/sensor/CMakeLists.txt:1:", "durax_sensor -> durax_ui -> Qt6::Widgets"),
            ], build)
            code, offences, lines = _run_on(t)
            fail.expect("without a build directory the links are not followed",
                        code == 0 and any("check d" in l for l in lines), lines)

        # Pages have owners: writes of another folder's controls, not reads, not
        # comments or strings, not ids inside a nested call.
        t = os.path.join(tmp, "pages")
        _write(t, "src/platform/ui.cpp",
               "void f() { SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtrgPix, 1); }\n")
        _write(t, "src/recorder/rec_view.cpp",
               "void f(const Row& c) {\n"
               "    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_NUMsample, 3);\n"
               "    ui::SetCtrlAttribute(Panels.main, form::MAINPANEL_TEXTstatus, ui::kAttrTextColor, 0);\n"
               "    look::SetDimmed(Panels.main, {form::MAINPANEL_BTNRun,\n"
               "                                  form::MAINPANEL_BTNVideo}, true);\n"
               "    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_NUMsample,\n"
               "                   IntValue(Panels.eval, form::EVALPAGE_NUMtrgPix));\n"
               "    int v = 0;\n"
               "    ui::GetCtrlVal(Panels.eval, form::EVALPAGE_NUMtrgPix, &v);\n"
               "    // ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtrgPix, 1);\n"
               '    Log("ui::SetCtrlVal(Panels.eval, form::EVALPAGE_NUMtrgPix, 1)");\n'
               "    ui::SetActiveTabPage(Panels.main, form::MAINPANEL_TABmain, 3);\n"
               "    ui::DisplayPanel(Panels.main);\n"
               "    ui::SetCtrlVal(Panels.main, c.control, 1);\n"
               "    ui::SetCtrlVal(Panels.calibData, c.control, 1);\n"
               "    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, 1);\n"
               "}\n"
               "constexpr int kLed = form::MAINPANEL_LEDtrigger;\n"
               "void led(int n) {\n"
               "    ui::SetCtrlVal(Panels.main, kLed, 1);\n"
               "    const int page = Panels.eval;\n"
               "    ui::SetCtrlVal(page, form::EVALPAGE_NUMtrgPix + 0, n);\n"
               "    look::SetDimmed(page, n, true);\n"
               "    int either = form::MAINPANEL_LEDdirt;\n"
               "    either = form::RECORDERPAGE_NUMsample;\n"
               "    ui::SetCtrlVal(Panels.main, either, 0);\n"
               "    for (int c : {form::MAINPANEL_BTNRun, form::RECORDERPAGE_NUMsample})\n"
               "        setEnabled(Panels.main, c, true);\n"
               "    for (int c : {form::RECORDERPAGE_NUMsample}) {\n"
               "        setEnabled(Panels.recorder, c, true);\n"
               "    }\n"
               "    setEnabled(Panels.main, c, true);\n"
               "}\n")
        _write(t, "src/parameters/par_view.cpp",
               "void g(const char* line) {\n"
               "    ui::SetCtrlVal(Panels.recorder, form::RECORDERPAGE_DROPrs232mode, 1);\n"
               "    ui::SetCtrlVal(Panels.main, form::MAINPANEL_NEDITEdgeLeft, 1);\n"
               "    ui::ReplaceTextBoxLine(Panels.calib, form::CALIBPAGE_TEXTcalibInfo, 3, line);\n"
               "    ShowRecordField(Panels.calibData, form::CALIBDATAPAGE_NUMserNo, 2.0);\n"
               "}\n")
        _write(t, "src/shell/frame.cpp",
               "void h() {\n"
               "    ui::SetCtrlVal(Panels.connect, form::CONNECTPAGE_NUMrs232comport, 1);\n"
               "    ui::InstallCtrlCallback(Panels.eval, form::EVALPAGE_NUMtrgPix, cb, nullptr);\n"
               "    ui::ResetTextBox(Panels.help, form::HELPPANEL_TEXThelp, \"\");\n"
               "}\n")
        _write(t, "src/window/status.cpp",
               "void s() { ui::SetCtrlVal(Panels.main, form::MAINPANEL_TEXTstatus, \"\");\n"
               "  ui::InsertTextBoxLine(Panels.connect, form::CONNECTPAGE_TEXTconnectionLog, -1, \"\"); }\n")
        _expect_offences(fail, "pages have owners", t, [
            ("src/recorder/rec_view.cpp:3:", "MAINPANEL_TEXTstatus, which src/window owns"),
            ("src/recorder/rec_view.cpp:4:", "MAINPANEL_BTNRun, which src/acquisition owns"),
            ("src/recorder/rec_view.cpp:4:", "MAINPANEL_BTNVideo, which src/acquisition owns"),
            ("src/recorder/rec_view.cpp:12:", "MAINPANEL_TABmain, which src/shell owns"),
            ("src/recorder/rec_view.cpp:13:", "Panels.main, which src/shell owns"),
            ("src/recorder/rec_view.cpp:15:", "Panels.calibData, which src/calibration owns"),
            ("src/recorder/rec_view.cpp:16:", "RECORDERPAGE_DROPrs232mode, which src/parameters owns"),
            ("src/recorder/rec_view.cpp:20:", "MAINPANEL_LEDtrigger, which src/acquisition owns"),
            ("src/recorder/rec_view.cpp:22:", "EVALPAGE_NUMtrgPix, which src/parameters owns"),
            ("src/recorder/rec_view.cpp:23:", "Panels.eval, which src/parameters owns"),
            ("src/recorder/rec_view.cpp:28:", "setEnabled writes MAINPANEL_BTNRun, which src/acquisition owns"),
            ("src/parameters/par_view.cpp:4:", "CALIBPAGE_TEXTcalibInfo, which src/calibration owns"),
            ("src/parameters/par_view.cpp:5:", "CALIBDATAPAGE_NUMserNo, which src/calibration owns"),
            ("src/shell/frame.cpp:4:", "HELPPANEL_TEXThelp, which src/window owns"),
        ])
        # A write on the list of those not yet mended passes; one taken off the
        # tree leaves a note to take it off the list.
        saved = set(PAGE_WRITES_NOT_YET_MENDED)
        PAGE_WRITES_NOT_YET_MENDED.update({("src/shell/frame.cpp", "HELPPANEL_TEXThelp"),
                                           ("src/shell/frame.cpp", "EVALPAGE_NUMtrgPix")})
        try:
            house = run_checks(t, None)
        finally:
            PAGE_WRITES_NOT_YET_MENDED.intersection_update(saved)
        found = [o for o in house.offences if o[1] == "src/shell/frame.cpp"]
        stale = [n for n in house.notes if "EVALPAGE_NUMtrgPix" in n and "take it off" in n]
        fail.expect("a write not yet mended passes, a stale entry is a note",
                    not found and len(stale) == 1, [repr(found)] + house.notes)

        # The C++ reader of the variables rule: what counts, what does not.
        cases = [
            ("int g_count = 0;", [("namespace", "g_count")]),
            ("static int s_fd = -1;", [("namespace", "s_fd")]),
            ('namespace {\nbool g_open;\nstd::string g_name{"x"};\n}', [("namespace", "g_open"), ("namespace", "g_name")]),
            ("namespace a::b { extern PanelHandles Panels; }", [("namespace", "Panels")]),
            ('const int kMax = 3;\nconstexpr double kPi = 3.14;\ninline constexpr const char* kName = "x";\n'
             "int const kOther = 1;", []),
            ('const char* g_text = "a";\nconst char* const kText = "a";\nchar* const kBuf = nullptr;\n'
             "const char** g_list = nullptr;", [("namespace", "g_text"), ("namespace", "g_list")]),
            ("std::uint16_t Line[proto::kVideoSamples];\n"
             'const char* names[] = {"a", "b"};\nconst char* const kNames[] = {"a"};\n'
             "static const int kRates[] = {1, 2};\nint grid[2][3] = {{1, 2, 3}, {4, 5, 6}};",
             [("namespace", "Line"), ("namespace", "names"), ("namespace", "grid")]),
            ("std::map<int, std::string> g_map;\n"
             'std::array<const char*, 2> g_arr = {"a", "b"};\n'
             "const std::vector<std::pair<int, int>> kPairs = {{1, 2}};\n"
             "template <typename T> T g_var = T();\n"
             "template <typename T> constexpr T kZero = T(0);",
             [("namespace", "g_map"), ("namespace", "g_arr"), ("namespace", "g_var")]),
            ("std::atomic<bool> g_stop{false};\nstatic std::atomic<int> g_n(0);\n"
             "const std::atomic<int> kFixed{1};",
             [("namespace", "g_stop"), ("namespace", "g_n")]),
            ("static QTimer*\n    g_timer =\n        nullptr;\nint a = 1, *b = nullptr, c[2];\n"
             "const int d = 1, *e = nullptr;",
             [("namespace", "g_timer"), ("namespace", "a"), ("namespace", "b"), ("namespace", "c"),
              ("namespace", "e")]),
            ('extern "C" {\nint c_state;\nint c_fn(int);\n}\nextern "C" int c_other;\n'
             'extern "C" void c_fn2(void);',
             [("namespace", "c_state"), ("namespace", "c_other")]),
            ("int LoadPanels(const char* path);\nvoid Discard();\nstatic void helper(int, char);\n"
             "std::string Name(int id) noexcept;\nauto Next() -> int;\nint Bad() = delete;\n"
             "QString Text(QString);\nint (*makeHandler())(int);\n"
             "inline double Mm(double px) { return px * 2; }\n"
             "bool operator==(const A& a, const A& b);", []),
            ("void (*g_callback)(int) = nullptr;\nint (*const kFn)(int) = nullptr;\n"
             "static int (*g_table)[4];",
             [("namespace", "g_callback"), ("namespace", "g_table")]),
            ("auto g_fn = [](int x) { static int calls = 0; return x + calls++; };\n"
             "const auto kFn = [](int x) { return x; };\n"
             "void f() {\n    auto l = [&] { int y = 0; return y; };\n    static int hits;\n    int local = 0;\n}",
             [("namespace", "g_fn"), ("local", "calls"), ("local", "hits")]),
            ("enum Mode { A, B };\nenum class Kind : int { X = 1 };\nenum : int { kLoose = 3 };\n"
             "struct Point {\n    int x;\n    int y = 0;\n    static int count;\n"
             "    static constexpr int kDims = 2;\n    static int Make(int);\n    int z{1};\n};\n"
             "int Point::count = 0;\nclass Widget;\nstruct Config { int a; } g_config, *g_current;\n"
             "struct { int a; } g_anon;\nstruct Holder {\n    void run() { static int n = 0; ++n; }\n};\n"
             "enum Level { Low, High } g_level;",
             [("member", "Point::count"), ("namespace", "Point::count"), ("namespace", "g_config"),
              ("namespace", "g_current"), ("namespace", "g_anon"), ("local", "n"), ("namespace", "g_level")]),
            ("Foo::Foo() : a_{1}, b_{2} {}\nint g_after = 0;\nBar::Bar(int v) : v_(v) { static int made; }",
             [("namespace", "g_after"), ("local", "made")]),
            ("class W : public QObject {\n    Q_OBJECT\npublic:\n    static W* s_instance;\n    int m;\n"
             "private slots:\n    void tick();\n};",
             [("member", "W::s_instance")]),
            ('static_assert(sizeof(int) == 4, "x");\nusing Alias = int;\ntypedef int Int;\n'
             "namespace fs = std::filesystem;\ntemplate <typename T> struct Box { T v; };\n"
             "struct F { friend int peek(F&); };\nusing namespace std;", []),
            ('const char* const kRaw = R"({ int fake = 0; })";\n#define STATE int g_macro = 0;\n'
             "#define LONG \\\n    int g_cont = 0;\nint g_real; // int g_comment;\n/* int g_block; */",
             [("namespace", "g_real")]),
            ('static QRegularExpression g_re("x+");\nvoid p() { static ui::Pacer pacer(kInterval, flush); }',
             [("namespace", "g_re"), ("local", "pacer")]),
            ('void g() {\n    static const char* const kT[] = {"a"};\n    static constexpr int kN = 3;\n'
             "    static const char* last = nullptr;\n    auto n = static_cast<int>(kN);\n"
             "    static Link* const link = new Link;\n    static const Table* const kTable = new const Table;\n}",
             [("local", "last"), ("local", "link")]),
        ]
        for code, expected in cases:
            got = [(k, n) for k, n, _, c in scan_variables(code) if not c]
            fail.expect("variables in %r" % (code.splitlines()[0][:60],), sorted(got) == sorted(expected),
                        ["expected %r" % (expected,), "got      %r" % (got,)])
        got = [(n, line) for k, n, line, c in scan_variables("int a;\n\nstatic QTimer*\n  g_timer =\n 0;\n")]
        fail.expect("a variable is reported at its name's line", got == [("a", 1), ("g_timer", 4)], [repr(got)])

        # The rule over a made-up tree: floors above the widget layer only; the
        # reasoned exceptions and the list of those being moved pass; the report
        # counts a variable declared in a header and defined in a file once.
        t = os.path.join(tmp, "globals")
        _write(t, "src/platform/ui_state.cpp", "int g_widgets = 0;\n")
        _write(t, "src/link/wire.h", "#pragma once\nextern int WireState;\nconst int kWire = 1;\n")
        _write(t, "src/link/wire.cpp", '#include "wire.h"\nint WireState = 0;\nnamespace {\nint g_fd = -1;\n}\n'
               "void f() { static int calls; }\n")
        _write(t, "src/shell/boot.cpp", "int g_pipe[2] = {-1, -1};\nbool g_done;\n")
        _expect_offences(fail, "mutable namespace-scope variables", t, [
            ("src/link/wire.h:2:", "variable WireState"),
            ("src/link/wire.cpp:2:", "variable WireState"),
            ("src/link/wire.cpp:4:", "variable g_fd"),
            ("src/link/wire.cpp:6:", "function-local static calls"),
            ("src/shell/boot.cpp:1:", "variable g_pipe"),
            ("src/shell/boot.cpp:2:", "variable g_done"),
        ])
        code, offences, lines = _run_on(t, "--globals-report")
        fail.expect("the globals report counts per folder",
                    code == 0 and any(l.split()[:3] == ["src/link", "2", "WireState(wire.cpp,wire.h)"]
                                      for l in lines)
                    and any(l.split()[:2] == ["local", "statics"] and l.split()[2] == "1" for l in lines)
                    and not any("platform" in l for l in lines)
                    and "total: 4 namespace-scope, 1 function-local statics" in lines, lines)
        saved = dict(GLOBAL_EXCEPTIONS)
        GLOBAL_EXCEPTIONS.update({
            ("src/shell/boot.cpp", "g_pipe"): "a signal handler's self-pipe",
            ("src/link/wire.h", "WireState"): "made up", ("src/link/wire.cpp", "WireState"): "made up",
            ("src/link/wire.cpp", "g_fd"): "made up", ("src/link/wire.cpp", "calls"): "made up",
            ("src/link/wire.cpp", "g_gone"): "made up, no longer there",
        })
        try:
            house = run_checks(t, None)
        finally:
            GLOBAL_EXCEPTIONS.clear()
            GLOBAL_EXCEPTIONS.update(saved)
        left = [o[3] for o in house.offences]
        fail.expect("reasoned exceptions pass, a function-local static too, a stale entry is a note",
                    len(left) == 1 and "g_done" in left[0]
                    and sum("g_gone" in n and "take it off" in n for n in house.notes) == 1,
                    left + house.notes)

        labels, edges = parse_dot(
            '"node0" [ label = "durax_link", shape = octagon ];\n'
            '"node1" [ label = "durax_events", shape = octagon ];\n'
            '"node2" [ label = "QCustomPlotQt6::QCustomPlotQt6", shape = doubleoctagon ];\n'
            '"node3" [ label = "Qt::Gui", shape = pentagon ];\n'
            '"node0" -> "node1" [ style = dotted ] // durax_link -> durax_events\n'
            '"node1" -> "node2"  // durax_events -> QCustomPlotQt6::QCustomPlotQt6\n'
            '"node2" -> "node3" [ style = dashed ]\n')
        reach = forbidden_reach("durax_link", labels, edges)
        fail.expect("a plot library two links away is found",
                    [name for name, _ in reach] == ["QCustomPlotQt6::QCustomPlotQt6"],
                    [repr(reach)])

    if fail.count:
        print("self-test: %d failed" % fail.count)
        return 1
    print("self-test: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
