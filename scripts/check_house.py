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
     file must stop the configure step, not silently drop sources.

Usage:
    scripts/check_house.py [build-dir]     check the tree (d only with build-dir)
    scripts/check_house.py --self-test     run the check on small made-up trees
    scripts/check_house.py --root DIR ...  check another tree (used by the self-test)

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
}

# Folders that must stay free of widgets and painting: the link, the sensor,
# the files and the command-line tool built on them alone.
CORE_ONLY = ("link", "sensor", "files", "cli")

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
    if args[:1] == ["--root"]:
        if len(args) < 2:
            print("usage: check_house.py [--root DIR] [build-dir] | --self-test", file=sys.stderr)
            return 2
        root = os.path.abspath(args[1])
        args = args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        print("usage: check_house.py [--root DIR] [build-dir] | --self-test", file=sys.stderr)
        return 2
    build = os.path.abspath(args[0]) if args else None
    house = run_checks(root, build)
    for note in house.notes:
        print("house check: note: " + note)
    order = "abcde"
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
