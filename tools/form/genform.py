#!/usr/bin/env python3
"""Generates the panel's window form and its control ids.

One table (CONTROLS) lists every control of the form; the layout functions below
place each of them exactly once.  Running the script writes

    resources/DURAX-TB-RidadV40.uir   Qt Designer form (.ui XML) loaded by QUiLoader
    src/window/form.h                  page ids, control ids and the id -> objectName table
    docs/controls.md                  the control list in readable form

Edit the table or the layout here and run the script again; never edit the outputs.

    genform.py --out-dir DIR   writes the three files below DIR instead (same relative paths)
    genform.py --check         writes them to a temporary folder and compares them byte for
                               byte with the copies in the tree; exits 1 naming every copy
                               that is out of date (run by CTest as form_generated)
"""

import argparse
import difflib
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UI_PATH = os.path.join(ROOT, "resources", "DURAX-TB-RidadV40.uir")
HEADER_PATH = os.path.join(ROOT, "src", "window", "form.h")
DOC_PATH = os.path.join(ROOT, "docs", "controls.md")

PANEL_WIDTH = 780
PANEL_HEIGHT = 548
BANNER_HEIGHT = 58

# Pages in id order.  Panel ids 1 and 2 are the resource panel numbers that LoadPanel takes.
# (enum name, objectName, parent page, tab control on the parent, tab index, tab title)
PAGES = [
    ("kMainPanel", "MainPanel", None, None, -1, None),
    ("kHelpPanel", "HelpPanel", "kMainPanel", None, -1, None),
    ("kEvalPage", "EvalPage", "kMainPanel", "TABmain", 0, "EVAL"),
    ("kOpticsPage", "OpticsPage", "kMainPanel", "TABmain", 1, "OPTICS"),
    ("kCalibPage", "CalibPage", "kMainPanel", "TABmain", 2, "CALIB"),
    ("kCalibStepsPage", "CalibStepsPage", "kCalibPage", "TABcalib", 0, "TWO-POINT CALIBRATION"),
    ("kCalibDataPage", "CalibDataPage", "kCalibPage", "TABcalib", 1, "CALIBRATION DATA"),
    ("kRecorderPage", "RecorderPage", "kMainPanel", "TABmain", 3, "RECORDER"),
    ("kConnectPage", "ConnectPage", "kMainPanel", "TABmain", 4, "CONNECT"),
]
PAGE_OBJECT = {p[0]: p[1] for p in PAGES}
PAGE_TITLE = {p[1]: p[5] for p in PAGES}

# kind -> (widget class, value of the dynamic property `kind` or None, readable kind)
KINDS = {
    "button": ("QPushButton", None, "command button"),
    "toggle": ("QPushButton", "toggle", "toggle button"),
    "switch": ("QCheckBox", "switch", "two-position switch"),
    "check": ("QCheckBox", None, "check box"),
    "radio": ("QRadioButton", None, "radio button"),
    "ring": ("QComboBox", None, "drop-down ring"),
    "int": ("QSpinBox", None, "numeric edit, integer"),
    "real": ("QDoubleSpinBox", None, "numeric edit, real"),
    "slider": ("QSlider", None, "slider"),
    "string": ("QLineEdit", None, "string field"),
    "combo": ("QComboBox", "combo", "editable combo box"),
    "numeric": ("QLabel", "numeric", "numeric indicator"),
    "text": ("QLabel", "text", "text indicator"),
    "led": ("QLabel", "led", "LED"),
    "textbox": ("QPlainTextEdit", "textbox", "multi-line text box"),
    "graph": ("QCustomPlot", "graph", "graph"),
    "stripchart": ("QCustomPlot", "stripchart", "strip chart"),
    "decoration": ("QFrame", "decoration", "decoration"),
    "picture": ("QLabel", "picture", "picture"),
    "progress": ("QProgressBar", None, "progress bar"),
    "tab": ("QTabWidget", None, "tab control"),
}

# Controls that carry their caption as their own text.
OWN_TEXT = {"button", "toggle", "switch", "check", "radio"}
# Input controls: each needs a buddy label or an accessible name.
INPUTS = {"ring", "int", "real", "slider", "string", "combo", "switch", "check", "radio"}

U16 = (0, 65535)

LED_OFF = 0x505050
GRAPH_KEYS = ("Ctrl+S: save the graph as PNG or PDF\n"
              "Ctrl+Shift+S: save its data as CSV\n"
              "right click: help")
STATS_TIP = ("statistics of M-VALUE since RUN started or RESET was pressed;\n"
             "Cp and Cpk against the tolerance window around the teach value")
STAT_W = 46


class Ctl:
    def __init__(self, page, name, kind, caption, callback=None, **opts):
        self.page = page
        self.name = name
        self.kind = kind
        self.caption = caption
        self.callback = callback
        self.opts = opts


def C(*args, **kw):
    return Ctl(*args, **kw)


# The control table.  `caption` is the text the user reads: a button's own text, or the text of
# the label placed next to the control.  Options:
#   items=[(label, value), ...]  fixed drop-down items      range=(min, max), value=start value
#   decimals, step               real fields                precision  decimals of an indicator
#   on, off                      LED colours 0xRRGGBB       traces, points  strip chart
#   text                         start text of a label      visible/enabled/checked  start state
#   accname                      accessible name instead of a caption label
#   label                        caption label of a switch whose own text names the checked side
#   ontext, offtext              what the two positions of a switch mean
#   pt, bold, big, framed, mono  look of labels and text boxes; width  minimum width in pixels
#   also                         a second callback served by the same control
CONTROLS = [
    # MainPanel: acquisition and parameter transfer
    C("kMainPanel", "BTNRun", "button", "RUN", "CC_BTNRun"),
    C("kMainPanel", "BTNStop", "button", "STOP", "CC_BTNStop"),
    C("kMainPanel", "BTNVideo", "button", "VIDEO", "CC_BTNVideo"),
    C("kMainPanel", "BTNSend", "button", "SEND", "CC_BTNSend"),
    C("kMainPanel", "BTNGet", "button", "GET", "CC_BTNGet"),
    C("kMainPanel", "RBTRam", "radio", "RAM", "CC_RBTRam", checked=True),
    C("kMainPanel", "RBTEeprom", "radio", "EEPROM", "CC_RBTEeprom"),
    C("kMainPanel", "RBTFile", "radio", "FILE", "CC_RBTFile"),
    C("kMainPanel", "TOGGButtonZoom", "toggle", "ZOOM", "CC_TOGGButtonZoom"),
    C("kMainPanel", "TOGGButtonRaw", "toggle", "RAW", "CC_TOGGButtonRaw", visible=False),
    C("kMainPanel", "BINSWmillimeter", "switch", "MM", "CC_BINSWmillimeter",
      ontext="MM", offtext="PIXEL", tooltip="checked: millimetres, unchecked: pixels"),
    # MainPanel: graphs and evaluation window
    C("kMainPanel", "GRAPHRaw", "stripchart", "", "CC_GRAPHRaw", traces=6, points=101,
      tooltip=GRAPH_KEYS),
    C("kMainPanel", "GRAPHVideo", "graph", "", "CC_GRAPHVideo", visible=False, tooltip=GRAPH_KEYS),
    C("kMainPanel", "TEXTrollCaption", "text", "", text="roll-graph [last 100 samples]"),
    C("kMainPanel", "TEXTvideoCaption", "text", "", text="linear-image-sensor [pixel]",
      visible=False),
    C("kMainPanel", "GRAPHpixelBar", "graph", ""),
    C("kMainPanel", "NEDITEdgeLeft", "int", "E-BEG", "CC_NEDITEdgeLeft", range=U16, value=1),
    C("kMainPanel", "NEDITEdgeRight", "int", "E-END", "CC_NEDITEdgeRight", range=U16, value=1024),
    # MainPanel: measurement indicators
    C("kMainPanel", "NUMmValue", "numeric", "M-VALUE [pixel]", precision=0, big=True),
    C("kMainPanel", "NUMmmValue", "numeric", "M-VALUE [mm]", precision=3, big=True),
    C("kMainPanel", "NUMeLeft", "numeric", "E-LEFT", precision=0),
    C("kMainPanel", "NUMeRight", "numeric", "E-RIGHT", precision=0),
    C("kMainPanel", "NUMupperMm", "numeric", "UPPER-TOL [mm]", precision=3),
    C("kMainPanel", "NUMlowerMm", "numeric", "LOWER-TOL [mm]", precision=3),
    C("kMainPanel", "NUMrefLeft", "numeric", "REF-LEFT", precision=0),
    C("kMainPanel", "NUMrefRight", "numeric", "REF-RIGHT", precision=0),
    C("kMainPanel", "NUMrate", "numeric", "RATE [1/s]", precision=1),
    C("kMainPanel", "TEXTevalMode", "text", "EVAL-MODE", framed=True, width=88),
    C("kMainPanel", "LEDout0", "led", "OUT0", on=0x00E000, off=LED_OFF),
    C("kMainPanel", "LEDout1", "led", "OUT1", on=0x00E000, off=LED_OFF),
    C("kMainPanel", "DECOtrigger", "decoration", ""),
    C("kMainPanel", "NUMtrigPix", "numeric", "TRIGG-PIX", precision=0),
    C("kMainPanel", "LEDtrigger", "led", "TRIGGER", on=0xFFD000, off=LED_OFF),
    C("kMainPanel", "LEDdirt", "led", "DIRT", on=0xFF0000, off=LED_OFF),
    C("kMainPanel", "LEDpart", "led", "PART", on=0xFF8000, off=LED_OFF),
    C("kMainPanel", "DECOmaxmin1", "decoration", "", "CC_DECOmaxmin1"),
    C("kMainPanel", "NUMvalue", "numeric", "VALUE", precision=0),
    C("kMainPanel", "NUMmax", "numeric", "MAX", precision=0),
    C("kMainPanel", "NUMmin", "numeric", "MIN", precision=0),
    C("kMainPanel", "ButtonReset", "button", "RESET", "CC_ButtonReset"),
    # MainPanel: statistics of M-VALUE since RUN or RESET
    C("kMainPanel", "DECOstats", "decoration", "", tooltip=STATS_TIP),
    C("kMainPanel", "TEXTstatN", "text", "n", framed=True, width=STAT_W + 10, accdesc="statistics: number of values since RUN or RESET"),
    C("kMainPanel", "TEXTstatMean", "text", "MEAN", framed=True, width=STAT_W, accdesc="statistics: mean of M-VALUE"),
    C("kMainPanel", "TEXTstatSigma", "text", "SIGMA", framed=True, width=STAT_W,
      accdesc="statistics: standard deviation of M-VALUE"),
    C("kMainPanel", "TEXTstatUnit", "text", "", text="[pixel]", accdesc="statistics: unit of mean, sigma, min and max"),
    C("kMainPanel", "TEXTstatMin", "text", "MIN", framed=True, width=STAT_W, accdesc="statistics: smallest M-VALUE"),
    C("kMainPanel", "TEXTstatMax", "text", "MAX", framed=True, width=STAT_W, accdesc="statistics: largest M-VALUE"),
    C("kMainPanel", "TEXTstatCp", "text", "Cp", framed=True, width=STAT_W, accdesc="statistics: process capability Cp"),
    C("kMainPanel", "TEXTstatCpk", "text", "Cpk", framed=True, width=STAT_W, accdesc="statistics: process capability Cpk"),
    # MainPanel: link and status
    C("kMainPanel", "NUMcomPort", "numeric", "COM", precision=0, text="1"),
    C("kMainPanel", "TEXTipAddress", "text", "IP", framed=True, visible=False),
    C("kMainPanel", "TEXTtcpPort", "text", "PORT", framed=True, visible=False),
    C("kMainPanel", "TEXTstatus", "text", "", framed=True),
    # MainPanel: brand banner; the program colours the strip, places the logo and creates
    # the texts at start-up
    C("kMainPanel", "DECObrand", "decoration", ""),
    C("kMainPanel", "PICTURElogo", "picture", ""),
    C("kMainPanel", "TABmain", "tab", "", "CC_TABmain"),

    # HelpPanel
    C("kHelpPanel", "TEXThelp", "textbox", "", "CC_HelpText3"),

    # EvalPage
    C("kEvalPage", "DROPevalmode", "ring", "EVAL-MODE", "CC_DROPevalmode", value=1,
      items=[("LEFT EDGE", 0), ("RIGHT EDGE", 1), ("DIAMETER", 2), ("CENTER", 3),
             ("GAP", 4)]),
    C("kEvalPage", "DROPintrgMode", "ring", "INT. TRIGGER", "CC_DROPintrgMode"),
    C("kEvalPage", "NUMtrgPix", "int", "MIN. TRIG-PIXEL", "CC_NUMtrgPix", range=U16, value=0),
    C("kEvalPage", "DROPpolarity", "ring", "POLARITY", "CC_DROPpolarity", value=1,
      items=[("0 V", 0), ("+24 V DC", 1)]),
    C("kEvalPage", "DROPoutmode", "ring", "OUT-MODE", "CC_DROPoutmode"),
    C("kEvalPage", "DROPaverage", "ring", "AVERAGE", "CC_DROPaverage"),
    C("kEvalPage", "DROPanaMode", "ring", "ANALOG-OUT", "CC_DROPanaMode",
      items=[("ACTUAL VALUE", 0), ("MAXIMUM", 1), ("MINIMUM", 2), ("MAXIMUM + MINIMUM", 3),
             ("ANALOG MODE 4", 4), ("ANALOG MODE 5", 5), ("ANALOG MODE 6", 6),
             ("ANALOG MODE 7", 7)]),
    C("kEvalPage", "DROPzoomMode", "ring", "ZOOM-MODE", "CC_DROPzoomMode",
      items=[("FULL RANGE", 0), ("TOLERANCE ZOOM", 1)]),
    C("kEvalPage", "NEDITToleranceUP", "int", "TOL-HIGH [pixel]", "CC_NEDITToleranceUP",
      range=U16, value=100),
    C("kEvalPage", "NEDITToleranceLO", "int", "TOL-LOW [pixel]", "CC_NEDITToleranceLO",
      range=U16, value=100),
    C("kEvalPage", "NEDITTeach", "int", "TEACH [pixel]", "CC_NEDITTeach", range=U16, value=512),
    C("kEvalPage", "ButtonTeach", "button", "TEACH", "CC_ButtonTeach"),
    C("kEvalPage", "NUMtolUpMm", "numeric", "mm", precision=3),
    C("kEvalPage", "NUMtolLoMm", "numeric", "mm", precision=3),
    C("kEvalPage", "NUMteachMm", "numeric", "mm", precision=3),

    # OpticsPage
    C("kOpticsPage", "DROPhardware", "ring", "HARDWARE-MODE", "CC_DROPhardware", value=1,
      items=[("BUTTON OFF, POTI OFF", 0), ("BUTTON OFF, POTI ON", 1),
             ("BUTTON ON, POTI OFF", 2), ("BUTTON ON, POTI ON", 3)]),
    C("kOpticsPage", "SLIDEpower", "slider", "POWER", "CC_SLIDEpower", range=(0, 1000),
      value=500, ticks=100),
    C("kOpticsPage", "SLIDEVideoThreshold", "slider", "V-THD [%]", "CC_SLIDEVideoThreshold",
      range=(10, 100), value=40, ticks=10),
    C("kOpticsPage", "DROPvthdmode", "ring", "V-THD MODE", "CC_DROPvthdmode"),
    C("kOpticsPage", "CBTNSaveThreshold", "button", "REFRESH VIDEO-THD", "CC_CBTNSaveThreshold"),
    C("kOpticsPage", "BINSWTarget", "switch", "RAM", "CC_BINSWTarget", checked=True,
      ontext="RAM", offtext="EEPROM", tooltip="checked: RAM, unchecked: EEPROM",
      label="STORE TARGET"),
    C("kOpticsPage", "DROP_FilterType", "ring", "SMOOTH-VIDEO", "CC_DROP_FilterType",
      items=[("FILTER OFF", 0), ("MOV. AVERAGE 2", 2), ("MOV. AVERAGE 4", 4),
             ("MOV. AVERAGE 8", 8), ("MOV. AVERAGE 16", 16), ("MOV. AVERAGE 32", 32),
             ("MOV. AVERAGE 64", 64)]),
    C("kOpticsPage", "DROP_Trig0Mode", "ring", "EXT-IN0 MODE", "CC_DROP_Trig0Mode"),
    C("kOpticsPage", "DROP_Trig1Mode", "ring", "EXT-IN1 MODE", "CC_DROP_Trig1Mode"),
    C("kOpticsPage", "DROPopMode", "ring", "CCD-MODE", "CC_DROPopMode"),

    # CalibPage
    C("kCalibPage", "TEXTcalibration", "text", "", "CC_TEXTcalibration",
      text="SENSOR CALIBRATION", bold=True),
    C("kCalibPage", "TEXTcalibInfo", "textbox", "", mono=True),
    C("kCalibPage", "WriteXFLASH", "button", "WRITE XFLASH", "CC_WriteXFLASH", visible=False),
    C("kCalibPage", "ReadXFLASH", "button", "READ XFLASH", "CC_ReadXFLASH", visible=False),
    C("kCalibPage", "RBTHeader", "radio", "HEADER", "CC_RBTHeader", visible=False,
      checked=True),
    C("kCalibPage", "RBTLookup", "radio", "LOOKUP", "CC_RBTLookup", visible=False),
    C("kCalibPage", "TABcalib", "tab", ""),

    # CalibStepsPage
    C("kCalibStepsPage", "CheckStep1", "check", "STEP 1", "CC_CheckStep1"),
    C("kCalibStepsPage", "NUMdiameter1", "int", "DIAMETER-1 [µm]", "CC_NUMdiameter1",
      range=(0, 999999), value=7960, accname="DIAMETER-1 [µm]"),
    C("kCalibStepsPage", "NUMpixel1", "numeric", "PIXEL", precision=0),
    C("kCalibStepsPage", "ButtonAcceptObject1", "button", "ACCEPT-1", "CC_ButtonAcceptObject1",
      enabled=False),
    C("kCalibStepsPage", "CheckStep2", "check", "STEP 2", "CC_CheckStep2"),
    C("kCalibStepsPage", "NUMdiameter2", "int", "DIAMETER-2 [µm]", "CC_NUMdiameter2",
      range=(0, 999999), value=21960, accname="DIAMETER-2 [µm]"),
    C("kCalibStepsPage", "NUMpixel2", "numeric", "PIXEL", precision=0),
    C("kCalibStepsPage", "ButtonAcceptObject2", "button", "ACCEPT-2", "CC_ButtonAcceptObject2",
      enabled=False),
    C("kCalibStepsPage", "ButtonDoFit", "button", "CALC", "CC_ButtonDoFit", enabled=False),
    C("kCalibStepsPage", "ButtonSaveCalValues", "button", "WRITE-XF", "CC_ButtonSaveCalValues"),
    C("kCalibStepsPage", "CBTNDiscardCalib", "button", "DISCARD", "CC_CBTNDiscardCalib"),
    C("kCalibStepsPage", "NUMslope", "real", "SLOPE [µm/pixel]", "CC_NUMslope",
      range=(-999.99999, 999.99999), decimals=5, step=0.001, value=1.0),
    C("kCalibStepsPage", "NUMoffset", "int", "OFFSET [µm]", "CC_NUMoffset",
      range=(-9999999, 9999999), value=0),

    # CalibDataPage
    C("kCalibDataPage", "DROPhwtype", "ring", "HW-TYPE", "CC_DROPhwtype", enabled=False,
      value=610020,
      items=[("DURAX-TB-8  (80)", 80), ("DURAX-TB-12  (120)", 120),
             ("DURAX-TB-25  (250)", 250), ("DURAX-TB-35  (350)", 350),
             ("DURAX-TB-PREA-50  (610020)", 610020), ("DURAX-TB-50  (612104)", 612104),
             ("DURAX-TB-75  (612117)", 612117), ("DURAX-TB-100  (612125)", 612125),
             ("DURAX-TB-6-CON1  (612138)", 612138), ("DURAX-TB-(F)-6-CL  (612206)", 612206),
             ("DURAX-TB-(F)-16-CL  (612213)", 612213), ("DURAX-TB-28-CL  (612231)", 612231),
             ("DURAX-TB-50-CL  (612240)", 612240), ("DURAX-TB-75-CL  (612252)", 612252),
             ("DURAX-TB-100-CL  (612263)", 612263), ("DURAX-TB-(F)-6-CL  (612270)", 612270),
             ("DURAX-TB-(F)-16  (612284)", 612284), ("DURAX-TB-(F)-16-CL  (612291)", 612291),
             ("DURAX-TB-75  (614402)", 614402), ("DURAX-TB-100  (614415)", 614415),
             ("VRN12-28  (615130)", 615130), ("DURAX-TB-F-6-SL-CL  (617046)", 617046)]),
    C("kCalibDataPage", "NUMserNo", "int", "SER-NO", range=U16, value=0, enabled=False),
    C("kCalibDataPage", "NUMxfDivisor", "int", "XF-DIVISOR", range=U16, value=1, enabled=False),
    C("kCalibDataPage", "NUMxfSize", "int", "XF-SIZE", range=U16, value=2048, enabled=False),
    C("kCalibDataPage", "NUMcalSlope", "real", "SLOPE [µm/pixel]", range=(-999.99999, 999.99999),
      decimals=5, step=0.001, value=1.0, enabled=False),
    C("kCalibDataPage", "NUMumOffset", "int", "UM-OFFSET [µm]", range=(-9999999, 9999999), value=0,
      enabled=False),
    C("kCalibDataPage", "NUMumRange", "int", "UM-RANGE [µm]", range=(0, 9999999), value=0,
      enabled=False),
    C("kCalibDataPage", "PICBTNcalibfile", "button", "CALIB-FILE ...", "CC_PICBTNcalibfile",
      enabled=False),
    C("kCalibDataPage", "TEXTcalibFile", "string", "CALIB-FILE", readonly=True, enabled=False,
      accname="CALIB-FILE"),

    # RecorderPage
    C("kRecorderPage", "DROPrs232mode", "ring", "RS-232-MODE", "CC_DROPrs232mode",
      items=[("STATIC(REC)", 0), ("EXT-IN0-L/H", 1), ("EXT-IN0-L/H(3-BYTE)", 2),
             ("CONTINUOUS", 3)]),
    C("kRecorderPage", "NUMsample", "int", "SAMPLES", "CC_NUMsample", range=(1, 65535),
      value=100),
    C("kRecorderPage", "NUMinctime", "real", "INTERVAL [s]", "CC_NUMinctime",
      range=(0.1, 3600.0), decimals=1, step=0.1, value=1.0),
    C("kRecorderPage", "PICBTNrecfile", "button", "RECORD-FILE ...", "CC_PICBTNrecfile"),
    C("kRecorderPage", "TEXTrecFile", "string", "RECORD-FILE", readonly=True,
      accname="RECORD-FILE"),
    C("kRecorderPage", "CBTNStartRecord", "button", "START RECORDING", "CC_CBTNStartRecord"),
    C("kRecorderPage", "PICBTNStopRecord", "button", "STOP RECORDING", "CC_PICBTNStopRecord"),
    C("kRecorderPage", "TEXTrecDate", "text", "DATE", framed=True, enabled=False),
    C("kRecorderPage", "TEXTrecTime", "text", "TIME", framed=True, enabled=False),
    C("kRecorderPage", "NUMsampleCount", "numeric", "SAMPLES STORED", precision=0, text="0",
      enabled=False),
    C("kRecorderPage", "NUMdays", "numeric", "DAYS", precision=0, text="0", enabled=False),
    C("kRecorderPage", "NUMhours", "numeric", "HOURS", precision=0, text="0", enabled=False),
    C("kRecorderPage", "NUMminutes", "numeric", "MIN", precision=0, text="0", enabled=False),
    C("kRecorderPage", "NUMseconds", "numeric", "SEC", precision=0, text="0", enabled=False),
    C("kRecorderPage", "TEXTrecStatus", "text", "", framed=True, bold=True),
    C("kRecorderPage", "PROGRESSrecord", "progress", "PROGRESS"),

    # ConnectPage
    C("kConnectPage", "DROPComType", "ring", "COM-TYPE", "CC_DROPComType",
      items=[("RS-232", 0), ("TCP/IP", 1)]),
    C("kConnectPage", "NUMrs232comport", "int", "COM-PORT", "CC_NUMrs232comport",
      range=(1, 256), value=1),
    # The serial device the COM-port number stands for on this machine.
    C("kConnectPage", "TEXTcomDevice", "text", ""),
    C("kConnectPage", "DROPportDevice", "ring", "DEVICE", "CC_DROPportDevice",
      tooltip="The serial devices present; choosing one maps the COM number to it"),
    C("kConnectPage", "DROPBaudRate", "ring", "BAUDRATE", "CC_DROPBaudRate", value=4,
      items=[("9600", 0), ("19200", 1), ("38400", 2), ("57600", 3), ("115200", 4)]),
    C("kConnectPage", "CBTNChangeBaudRate", "button", "CHANGE BAUDRATE", "CC_CBTNChangeBaudRate"),
    C("kConnectPage", "STRINGipAddress", "combo", "IP-ADDRESS", "CC_STRINGipAddress",
      visible=False, also="CC_EDITIpAdress"),
    C("kConnectPage", "StringPortNumber", "string", "PORT", "CBF_StringPortNumber",
      text="5000", visible=False),
    C("kConnectPage", "CBTNTryToConnect", "button", "TRY TO CONNECT", "CC_CBTNTryToConnect"),
    C("kConnectPage", "CBTNDisconnect", "button", "DISCONNECT", "CC_CBTNDisconnect"),
    C("kConnectPage", "CBTNAcceptComSetting", "button", "ACCEPT COM SETTINGS",
      "CC_CBTNAcceptComSetting"),
    C("kConnectPage", "CBTNGenerateHWInfoFile", "button", "HW-INFO FILE",
      "CC_CBTNGenerateHWInfoFile"),
    C("kConnectPage", "TEXTconnectionLog", "textbox", "CONNECTION LOG", mono=True),
]

BY_NAME = {c.name: c for c in CONTROLS}


# XML helpers

def prop(parent, name, kind, value, stdset=True):
    p = ET.SubElement(parent, "property", name=name)
    if not stdset:
        p.set("stdset", "0")
    if kind == "string":
        ET.SubElement(p, "string").text = value
    elif kind == "cstring":
        ET.SubElement(p, "cstring").text = value
    elif kind == "bool":
        ET.SubElement(p, "bool").text = "true" if value else "false"
    elif kind == "number":
        ET.SubElement(p, "number").text = str(int(value))
    elif kind == "double":
        ET.SubElement(p, "double").text = repr(float(value))
    elif kind == "enum":
        ET.SubElement(p, "enum").text = value
    elif kind == "set":
        ET.SubElement(p, "set").text = value
    elif kind == "size":
        s = ET.SubElement(p, "size")
        ET.SubElement(s, "width").text = str(value[0])
        ET.SubElement(s, "height").text = str(value[1])
    elif kind == "rect":
        r = ET.SubElement(p, "rect")
        for tag, v in zip(("x", "y", "width", "height"), value):
            ET.SubElement(r, tag).text = str(v)
    elif kind == "font":
        f = ET.SubElement(p, "font")
        if "family" in value:
            ET.SubElement(f, "family").text = value["family"]
        if "points" in value:
            ET.SubElement(f, "pointsize").text = str(value["points"])
        if value.get("bold"):
            ET.SubElement(f, "bold").text = "true"
    elif kind == "sizepolicy":
        sp = ET.SubElement(p, "sizepolicy", hsizetype=value[0], vsizetype=value[1])
        ET.SubElement(sp, "horstretch").text = "0"
        ET.SubElement(sp, "verstretch").text = "0"
    elif kind == "palette":
        pal = ET.SubElement(p, "palette")
        for group in ("active", "inactive", "disabled"):
            g = ET.SubElement(pal, group)
            for role, rgb in value:
                cr = ET.SubElement(g, "colorrole", role=role)
                br = ET.SubElement(cr, "brush", brushstyle="SolidPattern")
                col = ET.SubElement(br, "color", alpha="255")
                ET.SubElement(col, "red").text = str((rgb >> 16) & 0xFF)
                ET.SubElement(col, "green").text = str((rgb >> 8) & 0xFF)
                ET.SubElement(col, "blue").text = str(rgb & 0xFF)
    else:
        raise ValueError(kind)
    return p


def new_widget(cls, name):
    return ET.Element("widget", {"class": cls, "name": name})


_placed = []
_names = set()
_auto = {}


def unique(name):
    if name in _names:
        sys.exit("genform: duplicate object name %s" % name)
    _names.add(name)
    return name


def auto_name(stem):
    _auto[stem] = _auto.get(stem, 0) + 1
    return unique("%s_%d" % (stem, _auto[stem]))


def indicator_look(w, c, minwidth):
    prop(w, "minimumSize", "size", (minwidth, 0))
    prop(w, "frameShape", "enum", "QFrame::Panel")
    prop(w, "frameShadow", "enum", "QFrame::Sunken")
    prop(w, "autoFillBackground", "bool", True)
    prop(w, "palette", "palette", [("Window", 0xFAFAFA)])


def W(name, **over):
    """The widget element of control `name`, built from its table entry."""
    c = BY_NAME[name]
    o = dict(c.opts)
    o.update(over)
    cls, kind_prop, _ = KINDS[c.kind]
    w = new_widget(cls, unique(name))
    _placed.append(name)
    k = c.kind
    if k in OWN_TEXT:
        prop(w, "text", "string", c.caption)
    if k == "toggle":
        prop(w, "checkable", "bool", True)
    if o.get("narrow"):
        # Lets the button shrink below the style's 80 px to the width of its text.
        prop(w, "sizePolicy", "sizepolicy", ("Preferred", "Fixed"))
        if o["narrow"] is not True:
            prop(w, "minimumSize", "size", (o["narrow"], 0))
    if k in ("radio",):
        prop(w, "autoExclusive", "bool", False)
    if "checked" in o:
        prop(w, "checked", "bool", o["checked"])
    if k == "ring" or k == "combo":
        if k == "combo":
            prop(w, "editable", "bool", True)
            prop(w, "insertPolicy", "enum", "QComboBox::NoInsert")
        prop(w, "sizeAdjustPolicy", "enum", "QComboBox::AdjustToMinimumContentsLengthWithIcon")
        prop(w, "minimumContentsLength", "number", o.get("minlen", 12))
        items = o.get("items", [])
        if items:
            values = [v for _, v in items]
            if "value" in o:
                prop(w, "currentIndex", "number", values.index(o["value"]))
            prop(w, "itemValues", "string", ",".join(str(v) for v in values), stdset=False)
            for label, _ in items:
                it = ET.SubElement(w, "item")
                prop(it, "text", "string", label)
    if k in ("int", "real"):
        lo, hi = o["range"]
        t = "number" if k == "int" else "double"
        if k == "real":
            prop(w, "decimals", "number", o["decimals"])
        prop(w, "minimum", t, lo)
        prop(w, "maximum", t, hi)
        if k == "real":
            prop(w, "singleStep", "double", o.get("step", 1.0))
        prop(w, "value", t, o.get("value", lo))
        prop(w, "alignment", "set", "Qt::AlignRight|Qt::AlignVCenter")
        prop(w, "keyboardTracking", "bool", False)
        if "width" in o:
            prop(w, "minimumSize", "size", (o["width"], 0))
    if k == "slider":
        lo, hi = o["range"]
        prop(w, "minimum", "number", lo)
        prop(w, "maximum", "number", hi)
        prop(w, "value", "number", o["value"])
        prop(w, "orientation", "enum", "Qt::Horizontal")
        prop(w, "tickPosition", "enum", "QSlider::TicksBelow")
        prop(w, "tickInterval", "number", o["ticks"])
        prop(w, "pageStep", "number", o["ticks"])
    if k == "string":
        if "text" in o:
            prop(w, "text", "string", o["text"])
        if o.get("readonly"):
            prop(w, "readOnly", "bool", True)
    if k in ("numeric", "text"):
        prop(w, "text", "string", o.get("text", ""))
        if k == "numeric":
            prop(w, "alignment", "set", "Qt::AlignRight|Qt::AlignVCenter")
            indicator_look(w, c, o.get("width", 72 if o.get("big") else 52))
        elif o.get("framed"):
            indicator_look(w, c, o.get("width", 40))
        if "pt" in o or o.get("bold") or o.get("big"):
            prop(w, "font", "font", {"points": o.get("pt", 11 if o.get("big") else 9),
                                     "bold": o.get("bold", False) or o.get("big", False)})
        if k == "numeric":
            prop(w, "precision", "number", o["precision"], stdset=False)
    if k == "led":
        prop(w, "minimumSize", "size", (16, 16))
        prop(w, "maximumSize", "size", (16, 16))
        prop(w, "frameShape", "enum", "QFrame::Panel")
        prop(w, "frameShadow", "enum", "QFrame::Sunken")
        prop(w, "autoFillBackground", "bool", True)
        prop(w, "palette", "palette", [("Window", o["off"])])
        prop(w, "onColor", "number", o["on"], stdset=False)
        prop(w, "offColor", "number", o["off"], stdset=False)
    if k == "textbox":
        prop(w, "readOnly", "bool", True)
        prop(w, "undoRedoEnabled", "bool", False)
        if o.get("mono"):
            prop(w, "font", "font", {"family": "Monospace", "points": 9})
    if k == "stripchart":
        prop(w, "traces", "number", o["traces"], stdset=False)
        prop(w, "points", "number", o["points"], stdset=False)
    if k in ("graph", "stripchart"):
        prop(w, "minimumSize", "size", o.get("minsize", (160, 90)))
        prop(w, "sizePolicy", "sizepolicy", ("Expanding", "Expanding"))
    if k == "picture":
        # Free on its panel: the program moves it and it takes its image's size.
        prop(w, "geometry", "rect", (700, 10, 64, 44))
    if "tooltip" in o:
        prop(w, "toolTip", "string", o["tooltip"])
    if "ontext" in o:
        prop(w, "onText", "string", o["ontext"], stdset=False)
        prop(w, "offText", "string", o["offtext"], stdset=False)
    if o.get("accname"):
        prop(w, "accessibleName", "string", o["accname"])
    if o.get("accdesc"):
        # A name would hide the figure itself from screen readers; the description adds what it is.
        prop(w, "accessibleDescription", "string", o["accdesc"])
    if o.get("enabled") is False:
        prop(w, "enabled", "bool", False)
    if o.get("visible") is False:
        prop(w, "visible", "bool", False)
    if kind_prop:
        prop(w, "kind", "string", kind_prop, stdset=False)
    return w


def Label(text, buddy=None, align=None, bold=False, visible=True, name=None, points=None):
    """A caption label; `buddy` ties it to the control it names."""
    w = new_widget("QLabel", unique(name) if name else auto_name("lbl_" + (buddy or "text")))
    prop(w, "text", "string", text)
    if align:
        prop(w, "alignment", "set", align)
    if bold or points:
        prop(w, "font", "font", {"points": points or 9, "bold": bold})
    if buddy:
        prop(w, "buddy", "cstring", buddy)
    if not visible:
        prop(w, "visible", "bool", False)
    return w


def Cap(name, **kw):
    """The caption label of control `name`; hidden with it when the control starts hidden."""
    c = BY_NAME[name]
    text = c.opts.get("label", c.caption)
    visible = c.opts.get("visible", True)
    return Label(text, buddy=name, visible=visible, **kw)


def _layout(cls, name, margins, spacing):
    lay = ET.Element("layout", {"class": cls, "name": unique(name) if name else auto_name("layout")})
    if spacing is not None:
        prop(lay, "spacing", "number", spacing)
    if margins is not None:
        m = margins if isinstance(margins, tuple) else (margins,) * 4
        for side, v in zip(("leftMargin", "topMargin", "rightMargin", "bottomMargin"), m):
            prop(lay, side, "number", v)
    return lay


def _item(parent, child, **attrs):
    it = ET.SubElement(parent, "item", {k: str(v) for k, v in attrs.items()})
    it.append(child)
    return it


def Box(cls, items, name=None, margins=None, spacing=None, stretch=None):
    lay = _layout(cls, name, margins, spacing)
    if stretch:
        lay.set("stretch", ",".join(str(s) for s in stretch))
    for child in items:
        _item(lay, child)
    return lay


def HBox(*items, **kw):
    return Box("QHBoxLayout", items, **kw)


def VBox(*items, **kw):
    return Box("QVBoxLayout", items, **kw)


def Grid(cells, name=None, margins=None, spacing=None, hspacing=None, vspacing=None,
         colstretch=None, rowstretch=None):
    """cells: (element, row, column[, rowspan, colspan]); several elements may share a cell."""
    lay = _layout("QGridLayout", name, margins, spacing)
    if hspacing is not None:
        prop(lay, "horizontalSpacing", "number", hspacing)
    if vspacing is not None:
        prop(lay, "verticalSpacing", "number", vspacing)
    if colstretch:
        lay.set("columnstretch", ",".join(str(s) for s in colstretch))
    if rowstretch:
        lay.set("rowstretch", ",".join(str(s) for s in rowstretch))
    for cell in cells:
        el, r, col = cell[:3]
        attrs = {"row": r, "column": col}
        if len(cell) > 3:
            attrs["rowspan"] = cell[3]
            attrs["colspan"] = cell[4]
        _item(lay, el, **attrs)
    return lay


def Spacer(horizontal=True, size=0, expanding=True):
    s = ET.Element("spacer", name=auto_name("spacer"))
    prop(s, "orientation", "enum", "Qt::Horizontal" if horizontal else "Qt::Vertical")
    if not expanding:
        prop(s, "sizeType", "enum", "QSizePolicy::Fixed")
    prop(s, "sizeHint", "size", (size, 0) if horizontal else (0, size), stdset=False)
    return s


def HStretch():
    return Spacer(True, 0, True)


def VStretch():
    return Spacer(False, 0, True)


def Gap(px):
    return Spacer(True, px, False)


def framed(name, layout, shape="QFrame::StyledPanel", shadow="QFrame::Raised", **over):
    """A decoration control that holds other controls."""
    w = W(name, **over)
    prop(w, "frameShape", "enum", shape)
    prop(w, "frameShadow", "enum", shadow)
    w.append(layout)
    return w


def page(objname, layout):
    w = new_widget("QWidget", unique(objname))
    a = ET.SubElement(w, "attribute", name="title")
    ET.SubElement(a, "string").text = PAGE_TITLE[objname]
    w.append(layout)
    return w


def LedCell(name):
    return HBox(W(name), Cap(name), spacing=4)


# Layout

RIGHT = "Qt::AlignRight|Qt::AlignVCenter"
PAGE_MARGINS = 8


def eval_page():
    rows = []
    r = 0
    for name in ("DROPevalmode", "DROPintrgMode", "NUMtrgPix", "DROPpolarity", "DROPoutmode",
                 "DROPaverage", "DROPanaMode", "DROPzoomMode"):
        span = 3 if BY_NAME[name].kind == "ring" else 1
        rows += [(Cap(name), r, 0), (W(name), r, 1, 1, span)]
        r += 1
    for field, mm in (("NEDITToleranceUP", "NUMtolUpMm"), ("NEDITToleranceLO", "NUMtolLoMm"),
                      ("NEDITTeach", "NUMteachMm")):
        rows += [(Cap(field), r, 0), (W(field), r, 1), (W(mm), r, 2), (Cap(mm), r, 3)]
        r += 1
    rows += [(W("ButtonTeach"), r, 1, 1, 1)]
    r += 1
    rows += [(VStretch(), r, 0)]
    return page("EvalPage", Grid(rows, margins=PAGE_MARGINS, hspacing=6, vspacing=4,
                                 colstretch=(0, 1, 1, 0)))


def optics_page():
    rows = []
    r = 0
    for name in ("DROPhardware", "SLIDEpower", "SLIDEVideoThreshold", "DROPvthdmode"):
        rows += [(Cap(name), r, 0), (W(name), r, 1, 1, 2)]
        r += 1
    rows += [(Cap("BINSWTarget"), r, 0), (W("BINSWTarget"), r, 1),
             (W("CBTNSaveThreshold"), r, 2)]
    r += 1
    for name in ("DROP_FilterType", "DROP_Trig0Mode", "DROP_Trig1Mode", "DROPopMode"):
        rows += [(Cap(name), r, 0), (W(name), r, 1, 1, 2)]
        r += 1
    rows += [(VStretch(), r, 0)]
    return page("OpticsPage", Grid(rows, margins=PAGE_MARGINS, hspacing=6, vspacing=6,
                                   colstretch=(0, 1, 1)))


def calib_steps_page():
    cells = [
        (Label("DIAMETER [µm]", align="Qt::AlignCenter"), 0, 1),
        (Label("PIXEL", buddy="NUMpixel1", align="Qt::AlignCenter", name="lbl_NUMpixel"), 0, 2),
        (W("CheckStep1"), 1, 0), (W("NUMdiameter1"), 1, 1), (W("NUMpixel1"), 1, 2),
        (W("ButtonAcceptObject1", narrow=True), 1, 3),
        (W("CheckStep2"), 2, 0), (W("NUMdiameter2"), 2, 1), (W("NUMpixel2"), 2, 2),
        (W("ButtonAcceptObject2", narrow=True), 2, 3),
    ]
    steps = Grid(cells, hspacing=6, vspacing=4, colstretch=(0, 1, 1, 0))
    result = Grid([(Cap("NUMslope"), 0, 0), (W("NUMslope"), 0, 1),
                   (Cap("NUMoffset"), 1, 0), (W("NUMoffset"), 1, 1), (HStretch(), 0, 2)],
                  hspacing=6, vspacing=4)
    buttons = HBox(W("ButtonDoFit"), W("ButtonSaveCalValues"), W("CBTNDiscardCalib"), spacing=6)
    return page("CalibStepsPage", VBox(steps, buttons, result, VStretch(), margins=6, spacing=6))


def calib_data_page():
    # Captions above the fields: three narrow columns fit the page.
    fields = Grid([
        (Cap("NUMserNo"), 0, 0), (Cap("NUMxfDivisor"), 0, 1), (Cap("NUMxfSize"), 0, 2),
        (W("NUMserNo"), 1, 0), (W("NUMxfDivisor"), 1, 1), (W("NUMxfSize"), 1, 2),
        (Cap("NUMcalSlope"), 2, 0), (Cap("NUMumOffset"), 2, 1), (Cap("NUMumRange"), 2, 2),
        (W("NUMcalSlope"), 3, 0), (W("NUMumOffset"), 3, 1), (W("NUMumRange"), 3, 2),
    ], hspacing=8, vspacing=1, colstretch=(1, 1, 1))
    cells = [
        (HBox(Cap("DROPhwtype"), W("DROPhwtype", minlen=18), spacing=6, stretch=(0, 1)), 0, 0),
        (fields, 1, 0),
        (HBox(W("PICBTNcalibfile"), W("TEXTcalibFile"), spacing=6, stretch=(0, 1)), 2, 0),
        (VStretch(), 3, 0),
    ]
    return page("CalibDataPage", Grid(cells, margins=6, vspacing=6))


def calib_page():
    tab = W("TABcalib")
    prop(tab, "currentIndex", "number", 0)
    tab.append(calib_steps_page())
    tab.append(calib_data_page())
    # The info box and the XFLASH tools share one place: the edit mode shows one or the other.
    tools = HBox(W("WriteXFLASH"), W("ReadXFLASH"), W("RBTHeader"), W("RBTLookup"), HStretch(),
                 spacing=6)
    info = W("TEXTcalibInfo")
    prop(info, "minimumSize", "size", (0, 72))
    prop(info, "maximumSize", "size", (16777215, 72))
    prop(info, "lineWrapMode", "enum", "QPlainTextEdit::NoWrap")
    prop(info, "verticalScrollBarPolicy", "enum", "Qt::ScrollBarAlwaysOff")
    cells = [
        (W("TEXTcalibration"), 0, 0),
        (info, 1, 0),
        (tools, 1, 0),
        (tab, 2, 0),
    ]
    return page("CalibPage", Grid(cells, margins=4, vspacing=4, rowstretch=(0, 0, 1)))


def recorder_page():
    center = "Qt::AlignCenter"
    elapsed = Grid([
        (Cap("NUMdays", align=center), 0, 0), (Cap("NUMhours", align=center), 0, 1),
        (Cap("NUMminutes", align=center), 0, 2), (Cap("NUMseconds", align=center), 0, 3),
        (W("NUMdays"), 1, 0), (W("NUMhours"), 1, 1), (W("NUMminutes"), 1, 2),
        (W("NUMseconds"), 1, 3),
    ], hspacing=6, vspacing=1, colstretch=(1, 1, 1, 1))
    cells = [
        (Cap("DROPrs232mode"), 0, 0), (W("DROPrs232mode"), 0, 1, 1, 3),
        (Cap("NUMsample"), 1, 0), (W("NUMsample"), 1, 1),
        (Cap("NUMinctime"), 2, 0), (W("NUMinctime"), 2, 1),
        (W("PICBTNrecfile"), 3, 0), (W("TEXTrecFile"), 3, 1, 1, 3),
        (W("CBTNStartRecord"), 4, 0, 1, 2), (W("PICBTNStopRecord"), 4, 2, 1, 2),
        (Cap("TEXTrecDate"), 5, 0), (W("TEXTrecDate"), 5, 1),
        (Cap("TEXTrecTime", align=RIGHT), 5, 2), (W("TEXTrecTime"), 5, 3),
        (Cap("NUMsampleCount"), 6, 0), (W("NUMsampleCount"), 6, 1),
        (Label("ELAPSED TIME"), 7, 0, 1, 4),
        (elapsed, 8, 0, 1, 4),
        (W("TEXTrecStatus"), 9, 0, 1, 4),
        (Cap("PROGRESSrecord"), 10, 0), (W("PROGRESSrecord"), 10, 1, 1, 3),
        (VStretch(), 11, 0),
    ]
    return page("RecorderPage", Grid(cells, margins=PAGE_MARGINS, hspacing=6, vspacing=6,
                                     colstretch=(0, 1, 0, 1)))


def connect_page():
    log = W("TEXTconnectionLog")
    prop(log, "minimumSize", "size", (0, 60))
    cells = [
        (Cap("DROPComType"), 0, 0), (W("DROPComType", minlen=7), 0, 1),
        (Cap("NUMrs232comport"), 1, 0), (W("NUMrs232comport"), 1, 1),
        (W("TEXTcomDevice"), 1, 2),
        (Cap("DROPportDevice"), 2, 0), (W("DROPportDevice", minlen=10), 2, 1, 1, 2),
        (Cap("DROPBaudRate"), 3, 0), (W("DROPBaudRate", minlen=7), 3, 1),
        (W("CBTNChangeBaudRate"), 3, 2),
        (Cap("STRINGipAddress"), 4, 0), (W("STRINGipAddress", minlen=15), 4, 1, 1, 2),
        (Cap("StringPortNumber"), 5, 0), (W("StringPortNumber"), 5, 1),
        (W("CBTNTryToConnect"), 6, 0, 1, 2), (W("CBTNDisconnect"), 6, 2),
        (W("CBTNAcceptComSetting"), 7, 0, 1, 2), (W("CBTNGenerateHWInfoFile"), 7, 2),
        (Cap("TEXTconnectionLog"), 8, 0, 1, 3),
        (log, 9, 0, 1, 3),
    ]
    return page("ConnectPage", Grid(cells, margins=PAGE_MARGINS, hspacing=6, vspacing=5,
                                    colstretch=(0, 1, 1), rowstretch=(0,) * 9 + (1,)))


def brand_banner():
    # The strip only: the logo and the texts stand at fixed places of the panel above it
    # (top 2 to 60), which the brand table gives in pixels.
    deco = W("DECObrand")
    prop(deco, "frameShape", "enum", "QFrame::NoFrame")
    prop(deco, "autoFillBackground", "bool", True)
    prop(deco, "palette", "palette", [("Window", 0xFFFFFF)])
    prop(deco, "minimumSize", "size", (0, BANNER_HEIGHT))
    prop(deco, "maximumSize", "size", (16777215, BANNER_HEIGHT))
    return deco


def indicators():
    def pair(name, r, c, **kw):
        return [(Cap(name, align=RIGHT), r, c), (W(name, **kw), r, c + 1)]
    cells = []
    cells += pair("NUMmValue", 0, 0) + pair("NUMmmValue", 0, 2)
    cells += pair("NUMeLeft", 1, 0) + pair("NUMeRight", 1, 2)
    cells += pair("NUMupperMm", 2, 0) + pair("NUMlowerMm", 2, 2)
    cells += pair("NUMrefLeft", 3, 0) + pair("NUMrefRight", 3, 2)
    cells += pair("NUMrate", 4, 0) + pair("TEXTevalMode", 4, 2)
    cells += [(Label("OUTPUTS", align=RIGHT), 5, 0),
              (HBox(LedCell("LEDout0"), Gap(10), LedCell("LEDout1"), HStretch(), spacing=4),
               5, 1, 1, 3)]
    return Grid(cells, hspacing=6, vspacing=3, colstretch=(1, 2, 1, 2))


def trigger_row():
    trig = HBox(Cap("NUMtrigPix"), W("NUMtrigPix", width=50), Gap(6), LedCell("LEDtrigger"),
                Gap(4), LedCell("LEDdirt"), Gap(4), LedCell("LEDpart"), HStretch(),
                margins=(6, 2, 6, 2), spacing=6)
    return framed("DECOtrigger", trig)


def maxmin_group():
    reset = W("ButtonReset")
    prop(reset, "sizePolicy", "sizepolicy", ("Preferred", "Fixed"))
    lay = HBox(Cap("NUMvalue"), W("NUMvalue", width=48), Cap("NUMmax"),
               W("NUMmax", width=48), Cap("NUMmin"), W("NUMmin", width=48), HStretch(), reset,
               margins=(6, 2, 6, 2), spacing=5)
    deco = framed("DECOmaxmin1", lay)
    # Stays a visible, double-clickable strip while its values are hidden.
    prop(deco, "minimumSize", "size", (0, 30))
    prop(deco, "toolTip", "string", "double-click: show or hide the max/min values")
    return deco


def stats_group():
    def pair(name, r, c):
        return [(Cap(name, align=RIGHT), r, c), (W(name), r, c + 1)]
    cells = pair("TEXTstatN", 0, 0) + pair("TEXTstatMean", 0, 2) + pair("TEXTstatSigma", 0, 4)
    cells += [(W("TEXTstatUnit"), 0, 6, 1, 2)]
    cells += pair("TEXTstatMin", 1, 0) + pair("TEXTstatMax", 1, 2) + pair("TEXTstatCp", 1, 4)
    cells += pair("TEXTstatCpk", 1, 6)
    lay = Grid(cells, margins=(4, 2, 4, 2), hspacing=4, vspacing=2, colstretch=(0, 1) * 4)
    return framed("DECOstats", lay)


def graph_area():
    # Roll graph and video graph lie in one cell; the program shows one of them at a time.
    # The same holds for their captions.
    captions = Grid([(W("TEXTrollCaption"), 0, 0), (W("TEXTvideoCaption"), 0, 0)])
    return Grid([(W("GRAPHRaw"), 0, 0), (W("GRAPHVideo"), 0, 0), (captions, 1, 0)],
                vspacing=0, rowstretch=(1, 0))


def right_column():
    return VBox(indicators(), trigger_row(), maxmin_group(), graph_area(), spacing=5,
                stretch=(0, 0, 0, 1))


def tab_main():
    tab = W("TABmain")
    prop(tab, "currentIndex", "number", 0)
    prop(tab, "sizePolicy", "sizepolicy", ("Preferred", "Expanding"))
    # Wide enough for the five tab titles without scroll buttons.
    prop(tab, "minimumSize", "size", (372, 0))
    tab.append(eval_page())
    tab.append(optics_page())
    tab.append(calib_page())
    tab.append(recorder_page())
    tab.append(connect_page())
    return tab


def command_row():
    def B(name):
        return W(name, narrow=68)
    zoom_raw = Grid([(B("TOGGButtonZoom"), 0, 0), (B("TOGGButtonRaw"), 0, 0)])
    return HBox(B("BTNRun"), B("BTNStop"), B("BTNVideo"), Gap(16),
                B("BTNSend"), B("BTNGet"), Gap(2), W("RBTRam"), W("RBTEeprom"), W("RBTFile"),
                Gap(16), zoom_raw, Gap(2), W("BINSWmillimeter"), HStretch(), spacing=6)


def pixel_bar_row():
    beg = VBox(Cap("NEDITEdgeLeft"), W("NEDITEdgeLeft", width=64), spacing=1)
    end = VBox(Cap("NEDITEdgeRight", align=RIGHT), W("NEDITEdgeRight", width=64), spacing=1)
    bar = W("GRAPHpixelBar", minsize=(160, 42))
    prop(bar, "maximumSize", "size", (16777215, 46))
    # A one-line map of the pixel row: the 0..1 value axis carries no labels.
    prop(bar, "valueAxisLabels", "bool", False, stdset=False)
    return HBox(beg, bar, end, spacing=6)


def status_row():
    return HBox(W("TEXTstatus"), Gap(6),
                Cap("NUMcomPort"), W("NUMcomPort", width=36),
                Cap("TEXTipAddress"), W("TEXTipAddress", width=110),
                Cap("TEXTtcpPort"), W("TEXTtcpPort", width=44), spacing=5,
                stretch=(1, 0, 0, 0, 0, 0, 0, 0))


def help_panel():
    frame = new_widget("QFrame", unique("HelpPanel"))
    prop(frame, "geometry", "rect", (400, 120, 360, 132))
    prop(frame, "frameShape", "enum", "QFrame::Box")
    prop(frame, "frameShadow", "enum", "QFrame::Plain")
    prop(frame, "autoFillBackground", "bool", True)
    prop(frame, "palette", "palette", [("Window", 0xFFFFE1), ("Base", 0xFFFFE1)])
    prop(frame, "visible", "bool", False)
    prop(frame, "focusPolicy", "enum", "Qt::StrongFocus")
    text = W("TEXThelp")
    # A click on the text is a click on the HelpPanel, which hides it.
    prop(text, "passClicks", "bool", True, stdset=False)
    prop(text, "frameShape", "enum", "QFrame::NoFrame")
    prop(text, "verticalScrollBarPolicy", "enum", "Qt::ScrollBarAsNeeded")
    prop(text, "lineWrapMode", "enum", "QPlainTextEdit::WidgetWidth")
    frame.append(VBox(text, margins=4))
    return frame


def main_panel():
    root = new_widget("QWidget", unique("MainPanel"))
    prop(root, "geometry", "rect", (0, 0, PANEL_WIDTH, PANEL_HEIGHT))
    prop(root, "minimumSize", "size", (PANEL_WIDTH - 40, PANEL_HEIGHT - 40))
    prop(root, "windowTitle", "string", "DURAX-TB-Series CONTROL-PANEL")
    left = VBox(tab_main(), stats_group(), spacing=4, stretch=(1, 0))
    middle = HBox(left, right_column(), spacing=8, stretch=(4, 5))
    root.append(VBox(brand_banner(), middle, command_row(), pixel_bar_row(), status_row(),
                     margins=(6, 2, 6, 5), spacing=5, stretch=(0, 1, 0, 0, 0)))
    # Created after the strip so that it lies above it; the HelpPanel lies above both.
    root.append(W("PICTURElogo"))
    root.append(help_panel())
    return root


def build_ui():
    ui = ET.Element("ui", version="4.0")
    ET.SubElement(ui, "class").text = "MainPanel"
    ui.append(main_panel())
    cws = ET.SubElement(ui, "customwidgets")
    cw = ET.SubElement(cws, "customwidget")
    ET.SubElement(cw, "class").text = "QCustomPlot"
    ET.SubElement(cw, "extends").text = "QWidget"
    ET.SubElement(cw, "header").text = "qcustomplot.h"
    ET.SubElement(cw, "container").text = "0"
    ET.SubElement(ui, "resources")
    ET.SubElement(ui, "connections")
    return ui


# Checks and outputs

def check(ui):
    errors = []
    names = [c.name for c in CONTROLS]
    if len(names) != len(set(names)):
        errors.append("duplicate control names")
    for c in CONTROLS:
        n = _placed.count(c.name)
        if n != 1:
            errors.append("%s placed %d times" % (c.name, n))
        if c.kind in INPUTS and c.kind not in OWN_TEXT and not c.opts.get("accname"):
            if not any(el.find("property[@name='buddy']/cstring") is not None
                       and el.find("property[@name='buddy']/cstring").text == c.name
                       for el in ui.iter("widget")):
                errors.append("%s has no caption" % c.name)
        if c.callback:
            expect = c.callback[3:] if c.callback.startswith("CC_") else c.callback[4:]
            if expect != c.name and c.name != "TEXThelp":
                errors.append("%s does not follow its callback %s" % (c.name, c.callback))
    for el in ui.iter("property"):
        if el.get("name") == "buddy":
            if el.find("cstring").text not in _names:
                errors.append("buddy %s unknown" % el.find("cstring").text)
    if errors:
        sys.exit("genform: " + "; ".join(errors))


def id_name(c):
    return "%s_%s" % (PAGE_OBJECT[c.page].upper(), c.name)


def write_ui(ui, path=UI_PATH):
    ET.indent(ui, space=" ")
    data = ET.tostring(ui, encoding="unicode")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write(data)
        f.write("\n")


def write_header(path=HEADER_PATH):
    out = []
    out.append("// Generated by tools/form/genform.py from its control table; do not edit.")
    out.append("#pragma once")
    out.append("")
    out.append("namespace form {")
    out.append("")
    out.append('inline constexpr const char* kFormFile = "DURAX-TB-RidadV40.uir";')
    out.append("inline constexpr int kPanelWidth = %d;" % PANEL_WIDTH)
    out.append("inline constexpr int kPanelHeight = %d;" % PANEL_HEIGHT)
    out.append("")
    out.append("// Panels (their numbers in the form file) and tab pages.")
    out.append("enum Page : int {")
    for i, p in enumerate(PAGES):
        out.append("    %s = %d," % (p[0], i + 1))
    out.append("};")
    out.append("")
    out.append("struct PageEntry {")
    out.append("    int page;")
    out.append("    const char* objectName;")
    out.append("    int parent;             // page that holds the tab control, 0 for MainPanel")
    out.append("    const char* tabControl; // nullptr for the two panels")
    out.append("    int tabIndex;           // -1 for the two panels")
    out.append("};")
    out.append("")
    out.append("inline constexpr PageEntry kPages[] = {")
    for p in PAGES:
        parent = p[2] if p[2] else "0"
        tabc = '"%s"' % p[3] if p[3] else "nullptr"
        out.append('    {%s, "%s", %s, %s, %d},' % (p[0], p[1], parent, tabc, p[4]))
    out.append("};")
    out.append("")
    out.append("enum Control : int {")
    for i, c in enumerate(CONTROLS):
        out.append("    %s = %d," % (id_name(c), i + 1))
    out.append("};")
    out.append("")
    out.append("struct ControlEntry {")
    out.append("    int id;")
    out.append("    int page;")
    out.append("    const char* objectName;")
    out.append("};")
    out.append("")
    out.append("inline constexpr ControlEntry kControls[] = {")
    width = max(len(id_name(c)) for c in CONTROLS)
    for c in CONTROLS:
        out.append('    {%s,%s %s, "%s"},' % (id_name(c), " " * (width - len(id_name(c))),
                                              c.page, c.name))
    out.append("};")
    out.append("")
    out.append("}  // namespace form")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def md_escape(s):
    return s.replace("|", "\\|")


def write_doc(path=DOC_PATH):
    out = []
    out.append("# Controls of the window form")
    out.append("")
    out.append("Generated by `tools/form/genform.py` together with "
               "`resources/DURAX-TB-RidadV40.uir` and `src/window/form.h`; do not edit.")
    out.append("")
    out.append("Caption: a button's own text, otherwise the text of the label next to the "
               "control (or its accessible name). Fixed drop-down items are listed as "
               "label = value; drop-downs without items are filled by the program for the "
               "connected model. Item values are carried in the combo box's dynamic property "
               "`itemValues` (comma-separated, in item order).")
    out.append("")
    out.append("| page | objectName | holds | controls |")
    out.append("|---|---|---|---|")
    for p in PAGES:
        where = "panel %d" % (PAGES.index(p) + 1) if p[4] < 0 else \
            "page %d of `%s` (\"%s\")" % (p[4], p[3], p[5])
        out.append("| `%s` | `%s` | %s | %d |" % (p[0], p[1], where,
                                                sum(1 for c in CONTROLS if c.page == p[0])))
    out.append("")
    out.append("| page | objectName | id | kind | caption | callback | notes |")
    out.append("|---|---|---|---|---|---|---|")
    for c in CONTROLS:
        o = c.opts
        notes = []
        if "items" in o:
            notes.append("items: " + ", ".join('"%s" = %d' % (l, v) for l, v in o["items"]))
        if "range" in o:
            notes.append("range %s … %s" % o["range"])
        if "value" in o and c.kind != "ring":
            notes.append("start %s" % o["value"])
        if "value" in o and c.kind == "ring" and "items" in o:
            notes.append("start value %s" % o["value"])
        if "decimals" in o:
            notes.append("%d decimals" % o["decimals"])
        if "precision" in o:
            notes.append("precision %d" % o["precision"])
        if "on" in o:
            notes.append("on 0x%06X, off 0x%06X" % (o["on"], o["off"]))
        if "traces" in o:
            notes.append("%d traces, %d points" % (o["traces"], o["points"]))
        if "text" in o and o["text"]:
            notes.append('start text "%s"' % o["text"])
        if "ontext" in o:
            notes.append('checked = %s, unchecked = %s' % (o["ontext"], o["offtext"]))
        if o.get("checked"):
            notes.append("on at start")
        if o.get("visible") is False:
            notes.append("hidden at start")
        if o.get("enabled") is False:
            notes.append("dimmed at start")
        if o.get("readonly"):
            notes.append("read-only")
        callback = "`%s`" % c.callback if c.callback else ""
        if "also" in o:
            callback += ", `%s`" % o["also"]
        caption = o.get("label", c.caption)
        caption = '"%s"' % md_escape(caption) if caption else ""
        if c.kind == "switch" and "label" in o:
            caption += ' (switch text "%s")' % md_escape(c.caption)
        out.append("| %s | `%s` | `%s` | %s | %s | %s | %s |" % (
            PAGE_OBJECT[c.page], c.name, id_name(c), KINDS[c.kind][2], caption, callback,
            md_escape("; ".join(notes))))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def write_all(root):
    """Writes the three outputs below `root` at their places in the tree; returns their
    paths relative to `root`."""
    paths = [os.path.relpath(p, ROOT) for p in (UI_PATH, HEADER_PATH, DOC_PATH)]
    for r in paths:
        os.makedirs(os.path.dirname(os.path.join(root, r)), exist_ok=True)
    ui = build_ui()
    check(ui)
    write_ui(ui, os.path.join(root, paths[0]))
    write_header(os.path.join(root, paths[1]))
    write_doc(os.path.join(root, paths[2]))
    return paths


def check_tree():
    """Compares the copies in the tree with fresh output; returns the number that differ."""
    with tempfile.TemporaryDirectory(prefix="genform-") as tmp:
        stale = 0
        for r in write_all(tmp):
            with open(os.path.join(tmp, r), "rb") as f:
                fresh = f.read()
            tree = os.path.join(ROOT, r)
            if not os.path.isfile(tree):
                print("genform: %s is missing; run tools/form/genform.py" % r)
                stale += 1
                continue
            with open(tree, "rb") as f:
                have = f.read()
            if have == fresh:
                continue
            print("genform: %s differs from what tools/form/genform.py makes; "
                  "run it instead of editing the file" % r)
            diff = list(difflib.unified_diff(
                have.decode("utf-8", "replace").splitlines(),
                fresh.decode("utf-8", "replace").splitlines(),
                "tree/" + r, "generated/" + r, n=1, lineterm=""))
            if not diff:
                diff = ["(the difference is in line endings or a final newline)"]
            for line in diff[:20]:
                print("    " + line)
            if len(diff) > 20:
                print("    ... %d more diff lines" % (len(diff) - 20))
            stale += 1
    return stale


def main():
    parser = argparse.ArgumentParser(description="Generates the window form, form.h and "
                                     "docs/controls.md from the control table.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true",
                      help="compare the copies in the tree with fresh output, write nothing")
    mode.add_argument("--out-dir", metavar="DIR",
                      help="write the outputs below DIR instead of into the tree")
    args = parser.parse_args()
    if args.check:
        stale = check_tree()
        if stale:
            sys.exit(1)
        print("genform: the form, form.h and controls.md match the control table")
        return
    write_all(os.path.abspath(args.out_dir) if args.out_dir else ROOT)
    counts = {}
    for c in CONTROLS:
        counts[c.page] = counts.get(c.page, 0) + 1
    print("genform: %d controls (%s)" % (len(CONTROLS), ", ".join(
        "%s %d" % (PAGE_OBJECT[p[0]], counts.get(p[0], 0)) for p in PAGES)))


if __name__ == "__main__":
    main()
