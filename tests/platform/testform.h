// A small form in the shape of docs/form.md for the widget layer's tests,
// written into a temporary folder, and its id table.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

#include "ui.h"

namespace testform {

// Builds a small panel form on disk and loads it, so that a test gets live controls to address by
// handle and id. The form text names the widgets, the id table ties those names to the numbers in
// this enum, and Panels joins the two: it registers the table, writes the text into its temporary
// folder, loads the main panel and then gets the handles that hang on it. A name must therefore be
// spelled alike in the table and in the form. A test creates a Panels, checks ok() and then passes
// a handle with an id to the ui calls.
enum Id : int {
    kBtnRun = 101,
    kToggZoom,
    kSwitchMm,
    kNumValue,
    kLedOut,
    kTextStatus,
    kGraphRoll,
    kGraphBar,
    kTabMain,
    kDecoMaxMin,
    kDropMode = 201,
    kNumTeach,
    kNumSlope,
    kSlidePower,
    kStringPort,
    kRbtRam,
    kIpCombo = 301,
    kTextLog,
    kTextHelp = 401,
    kNotInForm = 999,
};

// Each row holds an id, a group number and the widget's object name. The groups follow the nesting
// in kFormText: 0 for widgets directly on MainPanel, 1 for those on the first tab page, 2 for the
// second page and 3 for HelpPanel. kNotInForm is the exception: it has a row here, but no widget
// in the form bears its name.
inline const ui::ControlEntry kControls[] = {
    {kBtnRun, 0, "BTNRun"},         {kToggZoom, 0, "TOGGzoom"},     {kSwitchMm, 0, "BINSWmm"},
    {kNumValue, 0, "NUMvalue"},     {kLedOut, 0, "LEDout"},         {kTextStatus, 0, "TEXTstatus"},
    {kGraphRoll, 0, "GRAPHRaw"},    {kGraphBar, 0, "GRAPHbar"},     {kTabMain, 0, "TABmain"},
    {kDecoMaxMin, 0, "DECOmaxmin"}, {kDropMode, 1, "DROPmode"},     {kNumTeach, 1, "NUMteach"},
    {kNumSlope, 1, "NUMslope"},     {kSlidePower, 1, "SLIDEpower"}, {kStringPort, 1, "StringPort"},
    {kRbtRam, 1, "RBTram"},         {kIpCombo, 2, "IPcombo"},       {kTextLog, 2, "TEXTlog"},
    {kTextHelp, 3, "TEXThelp"},     {kNotInForm, 0, "NotInTheForm"},
};

// The XML declaration has to be the first thing in the document, so it follows the opening bracket
// with no line break. Order matters inside widgets too: NUMteach sets its maximum of 1000 before
// its value of 512, because a spin box starts with a maximum of 99 and would cut the value down to
// that. SLIDEpower does the same for 500. Tests depend on numbers in here, such as the 6 traces
// and 101 points of GRAPHRaw.
inline const char* const kFormText = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MainPanel</class>
 <widget class="QWidget" name="MainPanel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>780</width><height>548</height></rect></property>
  <property name="windowTitle"><string>Test panel</string></property>
  <widget class="QPushButton" name="BTNRun">
   <property name="geometry"><rect><x>10</x><y>10</y><width>80</width><height>28</height></rect></property>
   <property name="text"><string>RUN</string></property>
  </widget>
  <widget class="QPushButton" name="TOGGzoom">
   <property name="geometry"><rect><x>100</x><y>10</y><width>80</width><height>28</height></rect></property>
   <property name="text"><string>ZOOM</string></property>
   <property name="checkable"><bool>true</bool></property>
   <property name="kind" stdset="0"><string>toggle</string></property>
  </widget>
  <widget class="QLabel" name="LBLmm">
   <property name="geometry"><rect><x>190</x><y>10</y><width>70</width><height>20</height></rect></property>
   <property name="text"><string>MM/PIXEL</string></property>
   <property name="buddy"><cstring>BINSWmm</cstring></property>
  </widget>
  <widget class="QCheckBox" name="BINSWmm">
   <property name="geometry"><rect><x>260</x><y>10</y><width>40</width><height>20</height></rect></property>
   <property name="kind" stdset="0"><string>switch</string></property>
  </widget>
  <widget class="QLabel" name="NUMvalue">
   <property name="geometry"><rect><x>310</x><y>10</y><width>80</width><height>20</height></rect></property>
   <property name="text"><string>0</string></property>
   <property name="kind" stdset="0"><string>numeric</string></property>
   <property name="precision" stdset="0"><number>2</number></property>
  </widget>
  <widget class="QLabel" name="LEDout">
   <property name="geometry"><rect><x>400</x><y>10</y><width>16</width><height>16</height></rect></property>
   <property name="kind" stdset="0"><string>led</string></property>
   <property name="onColor" stdset="0"><number>65280</number></property>
   <property name="offColor" stdset="0"><string>0x404040</string></property>
  </widget>
  <widget class="QLabel" name="TEXTstatus">
   <property name="geometry"><rect><x>430</x><y>10</y><width>300</width><height>20</height></rect></property>
   <property name="kind" stdset="0"><string>text</string></property>
  </widget>
  <widget class="QFrame" name="DECOmaxmin">
   <property name="geometry"><rect><x>600</x><y>40</y><width>160</width><height>60</height></rect></property>
   <property name="kind" stdset="0"><string>decoration</string></property>
  </widget>
  <widget class="QCustomPlot" name="GRAPHRaw">
   <property name="geometry"><rect><x>10</x><y>300</y><width>360</width><height>200</height></rect></property>
   <property name="kind" stdset="0"><string>stripchart</string></property>
   <property name="traces" stdset="0"><number>6</number></property>
   <property name="points" stdset="0"><number>101</number></property>
  </widget>
  <widget class="QCustomPlot" name="GRAPHbar">
   <property name="geometry"><rect><x>380</x><y>300</y><width>360</width><height>100</height></rect></property>
   <property name="kind" stdset="0"><string>graph</string></property>
  </widget>
  <widget class="QTabWidget" name="TABmain">
   <property name="geometry"><rect><x>10</x><y>50</y><width>500</width><height>240</height></rect></property>
   <property name="currentIndex"><number>0</number></property>
   <widget class="QWidget" name="EvalPage">
    <attribute name="title"><string>Eval</string></attribute>
    <widget class="QLabel" name="LBLmode">
     <property name="geometry"><rect><x>10</x><y>10</y><width>60</width><height>20</height></rect></property>
     <property name="text"><string>MODE</string></property>
     <property name="buddy"><cstring>DROPmode</cstring></property>
    </widget>
    <widget class="QComboBox" name="DROPmode">
     <property name="geometry"><rect><x>80</x><y>10</y><width>120</width><height>24</height></rect></property>
     <item><property name="text"><string>LEFT</string></property></item>
     <item><property name="text"><string>RIGHT</string></property></item>
     <item><property name="text"><string>CENTRE</string></property></item>
    </widget>
    <widget class="QSpinBox" name="NUMteach">
     <property name="geometry"><rect><x>80</x><y>40</y><width>100</width><height>24</height></rect></property>
     <property name="maximum"><number>1000</number></property>
     <property name="value"><number>512</number></property>
    </widget>
    <widget class="QDoubleSpinBox" name="NUMslope">
     <property name="geometry"><rect><x>80</x><y>70</y><width>100</width><height>24</height></rect></property>
     <property name="decimals"><number>3</number></property>
    </widget>
    <widget class="QSlider" name="SLIDEpower">
     <property name="geometry"><rect><x>80</x><y>100</y><width>200</width><height>24</height></rect></property>
     <property name="orientation"><enum>Qt::Horizontal</enum></property>
     <property name="maximum"><number>1000</number></property>
     <property name="value"><number>500</number></property>
    </widget>
    <widget class="QLineEdit" name="StringPort">
     <property name="geometry"><rect><x>80</x><y>130</y><width>100</width><height>24</height></rect></property>
     <property name="text"><string>5000</string></property>
    </widget>
    <widget class="QRadioButton" name="RBTram">
     <property name="geometry"><rect><x>80</x><y>160</y><width>100</width><height>24</height></rect></property>
     <property name="text"><string>RAM</string></property>
     <property name="autoExclusive"><bool>false</bool></property>
    </widget>
   </widget>
   <widget class="QWidget" name="ConnectPage">
    <attribute name="title"><string>Connect</string></attribute>
    <widget class="QComboBox" name="IPcombo">
     <property name="geometry"><rect><x>10</x><y>10</y><width>160</width><height>24</height></rect></property>
     <property name="editable"><bool>true</bool></property>
     <property name="kind" stdset="0"><string>combo</string></property>
    </widget>
    <widget class="QPlainTextEdit" name="TEXTlog">
     <property name="geometry"><rect><x>10</x><y>40</y><width>300</width><height>150</height></rect></property>
     <property name="readOnly"><bool>true</bool></property>
     <property name="kind" stdset="0"><string>textbox</string></property>
    </widget>
   </widget>
  </widget>
  <widget class="QFrame" name="HelpPanel">
   <property name="geometry"><rect><x>520</x><y>100</y><width>250</width><height>120</height></rect></property>
   <widget class="QPlainTextEdit" name="TEXThelp">
    <property name="geometry"><rect><x>5</x><y>5</y><width>240</width><height>110</height></rect></property>
    <property name="readOnly"><bool>true</bool></property>
    <property name="kind" stdset="0"><string>textbox</string></property>
   </widget>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>QCustomPlot</class><extends>QWidget</extends><header>qcustomplot.h</header></customwidget>
 </customwidgets>
</ui>
)";

// Returns the path whether or not the file could be written; a failed open shows only later, when
// something tries to read the file. A file of the same name in the folder is overwritten.
inline QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    // The file object is local, so it is flushed and closed on return and the caller can read the
    // whole text at once.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    return path;
}

// Loads MainPanel with HelpPanel and the two pages; discards them on destruction.
struct Panels {
    // As a member, the folder exists before the constructor body writes into it and is removed
    // after the destructor body has run. It also makes Panels impossible to copy, so that one
    // object alone discards the panel.
    QTemporaryDir dir;
    // Zero means not loaded. The handles start that way, so a step that is skipped leaves a value
    // that ok() rejects.
    int main = 0, help = 0, eval = 0, connect = 0;

    // A constructor has no result to return, so failure is left in the handles. If the main panel
    // does not load, the three steps after it are skipped, since they need its handle.
    Panels() {
        // Registration comes before the first load, so that the names in the form can be matched
        // to ids while the panel is built.
        ui::RegisterControls(kControls, std::size(kControls));
        // The byte array is kept in a variable because constData() points into it and both loads
        // below use that pointer.
        const QByteArray path = Write(dir, "form.uir", kFormText).toLocal8Bit();
        main = ui::LoadPanel(0, path.constData(), ui::kResourceMainPanel);
        // The same file is read a second time, now for HelpPanel, with the main panel as parent in
        // place of 0.
        if (main > 0) help = ui::LoadPanel(main, path.constData(), ui::kResourceHelpPanel);
        // Pages are asked for by position in TABmain: 0 is EvalPage and 1 is ConnectPage. Swapping
        // the pages in the form text would swap these two handles without an error.
        if (main > 0) ui::GetPanelHandleFromTabPage(main, kTabMain, 0, &eval);
        if (main > 0) ui::GetPanelHandleFromTabPage(main, kTabMain, 1, &connect);
    }
    // Runs before dir goes away, so the panel is discarded while its form file still exists. A
    // main panel that never loaded is left alone.
    ~Panels() {
        if (main > 0) ui::DiscardPanel(main);
    }
    // To be checked before a handle is used. It asks for all four because a test may reach
    // controls on the main panel, either page or the help panel.
    bool ok() const { return main > 0 && help > 0 && eval > 0 && connect > 0; }
};

}  // namespace testform
