/*
 * Works out from constant tables what one identified sensor model sets. PlanModel looks up the
 * group by type code and the row by order number, applies the row, lets the group overwrite it,
 * then builds the drop-down lists and the millimetre scale. The functions keep no state: results
 * come back by value, in the caller's arrays, or as references and pointers into the tables, which
 * last as long as the program. The axis fillers are not called by PlanModel; FillPixelAxis has to
 * run before FillPixelAxisMm, which reads its output.
 */
#include "model_table.h"

#include <initializer_list>
#include <iterator>

namespace model_table {

namespace {

constexpr Change Keep = Change::Keep;
constexpr Change Off = Change::Off;
constexpr Change On = Change::On;
constexpr const char* kBlankLine = "                         ";  // 25 blanks

}  // namespace

// Texts exactly as the window shows them; \xB5 is the micro sign.
const ModelRow kModelRows[] = {
    {205310, {120, kNoOrder},
     {"-------- DURAX-TB-12 --------", "2048 subpixel - pixel-pitch = 6.25\xB5m", "working range = 12.8 mm",
      "resolution    = +/- 7 \xB5m"},
     12.8, 2, On, kExtraNone},
    {205318, {612213, 612291},
     {"-------- DURAX-TB-(F)-16-CL --------", "2048 subpixel - pixel-pitch =  7.938 \xB5m", "working range = 16.2 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 1, Off, kExtraNone},
    {205318, {612284, kNoOrder},
     {"-------- DURAX-TB-(F)-16 --------", "2048 subpixel - pixel-pitch = 7.938\xB5m", "working range = 16.2 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 2, On, kExtraNone},
    {508142, {250, kNoOrder},
     {"-------- DURAX-TB-25 --------", "4096 subpixel - pixel-pitch = 6.25\xB5m", "working range = 25 mm",
      "resolution    = +/- 7 \xB5m"},
     25.6, 2, On, kExtraNone},
    {508142, {350, kNoOrder},
     {"-------- DURAX-TB-35 --------", "4096 subpixel ", "working range = 35 mm", "resolution    = +/- 9 \xB5m"},
     35.0, 2, On, kExtraNone},
    {508150, {80, kNoOrder},
     {"-------- DURAX-TB-8 --------", "8192 subpixel - pixel-pitch = 0.975\xB5m", "working range = 7.9 mm",
      "resolution    = +/- 1 \xB5m"},
     7.987, 2, On, kExtraNone},
    {508163, {612138, kNoOrder},
     {"-------- DURAX-TB-6-CON1 --------", "4096-subpixel;  1.563\xB5m pixel-pitch", "working range = 6.4 mm",
      "resolution    = +/- 2 \xB5m"},
     6.4, 2, On, kExtraNone},
    {508163, {612206, 612270},
     {"-------- DURAX-TB-(F)-6-CL --------", "4096-subpixel;  1.563\xB5m pixel-pitch", "working range = 6.4 mm",
      "resolution    = +/- 2 \xB5m"},
     6.4, 1, Off, kExtraNone},
    {508163, {617046, kNoOrder},
     {"-------- DURAX-TB-F-6-SL-CL --------", "3584-subpixel;  1.563\xB5m pixel-pitch", "working range = 5.6 mm",
      "resolution    = +/- 2 \xB5m"},
     5.6, 1, Off, kExtraNoIn1 | kExtraTeachIn0},
    {508227, {612125, kNoOrder},
     {"-------- DURAX-TB-100 --------", "12288 subpixel - pixel-pitch = 7.938\xB5m", "working range = 97.5 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 2, On, kExtraNone},
    {508227, {612263, kNoOrder},
     {"-------- DURAX-TB-100-CL --------", "12288 subpixel - pixel-pitch = 7.938\xB5m", "working range = 97.5 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 1, Off, kExtraNone},
    {508264, {612117, kNoOrder},
     {"-------- DURAX-TB-75 --------", "9216 subpixel - pixel-pitch = 7.938\xB5m", "working range = 73.2 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 2, On, kExtraNone},
    {508264, {612252, kNoOrder},
     {"-------- DURAX-TB-75-CL --------", "9216 subpixel - pixel-pitch = 7.938\xB5m", "working range = 73.2 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 1, Off, kExtraNone},
    {508291, {612104, kNoOrder},
     {"-------- DURAX-TB-50 --------", "6144 subpixel - pixel-pitch = 7.938\xB5m", "working range = 48.8 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 2, On, kExtraNone},
    {508291, {612240, kNoOrder},
     {"-------- DURAX-TB-50-CL --------", "6144 subpixel - pixel-pitch =  7.938\xB5m", "working range = 48.8 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 1, Off, kExtraNone},
    {508291, {610020, kNoOrder},
     {"-------- DURAX-TB-PREA-50 --------", "6144 subpixel - pixel-pitch =  7.938\xB5m", "working range = 48.8 mm",
      "resolution    = +/- 8 \xB5m"},
     kGroupRange, 1, Off, kExtraQuadSpeed | kExtraNoInternalTrigger},
    {508506, {612231, kNoOrder},
     {"-------- DURAX-TB-28-CL --------", "16k-subpixel;  1.75\xB5m pixel-pitch", "working range = 28.6 mm",
      "resolution    = +/- 2 \xB5m"},
     kGroupRange, 1, Keep, kExtraEepromTarget},
    {508506, {615130, kNoOrder},
     {"-------- VRN12-28 --------", "16k-subpixel;  1.75\xB5m pixel-pitch", "working range = 28.6 mm",
      "resolution    = +/- 2 \xB5m"},
     kGroupRange, 1, Keep, kExtraEepromTarget},
};
// The header declares the array without a size, so code outside this file needs this count to walk
// it.
const std::size_t kModelRowCount = std::size(kModelRows);

using enum CcdModeList;
using enum In0List;
using enum In1List;
// AverageList is not opened with using enum, because its own Keep would clash with the
// Change::Keep alias above; its values get aliases one by one.
constexpr AverageList To512 = AverageList::To512;
constexpr AverageList To1024 = AverageList::To1024;
constexpr AverageList Unchanged = AverageList::Keep;
using enum FullScaleRule;

// A group with kGroupRange relies on its rows for the working range, as 508163 does with 6.4 and
// 5.6. If neither gives one, PlanModel leaves the range of the previous profile in place. Likewise
// 508506 leaves store target and two of its decimals to kExtraEepromTarget in its rows.
const ModelGroup kModelGroups[] = {
    // type, CCD list, store target and its control, IN0, IN1, averages, decimals of the result, the
    // tolerances and millimetre values, working range, full scale, IN1 shown from, hardware-mode control,
    // output-mode control, trigger controls enabled
    {205310, Gain,   1, On,   In0_2, In1_1, To1024,    3,  3,  3, 12.8,        Is1024Else256, kNever, Keep, On,  true},
    {205318, Speed2, 2, Off,  In0_2, In1_2, To1024,    2,  2,  2, 16.256,      Is256Else1024, 407,    Keep, On,  true},
    {508142, Gain,   1, On,   In0_1, In1_1, To1024,    3,  3,  3, kGroupRange, Is1024Else256, kNever, Keep, On,  true},
    {508150, Gain,   1, On,   In0_1, In1_1, To1024,    3,  3,  3, kGroupRange, Is1024Else256, kNever, Keep, Off, true},
    {508163, Speed3, 1, On,   In0_2, In1_1, To1024,    3,  3,  3, kGroupRange, Is256Else1024, 403,    Keep, On,  true},
    {508227, Speed2, 2, Off,  In0_4, In1_4, Unchanged, 2,  2,  2, 97.536,      Is256Else1024, 407,    Keep, On,  true},
    {508264, Speed2, 2, Off,  In0_3, In1_3, To512,     2,  2,  2, 74.9,        Is256Else1024, 407,    Keep, On,  true},
    {508291, Speed2, 2, Off,  In0_3, In1_3, To512,     2,  2,  2, 48.768,      Is256Else1024, 407,    Keep, On,  true},
    {508506, Speed3, 0, Keep, In0_3, In1_3, To512,     -1, -1, 3, 28.672,      Is256Else1024, 402,    Off,  On,  true},
};
const std::size_t kModelGroupCount = std::size(kModelGroups);

// FindRow recognises this group by its address, not by its type code, so it has to stay one single
// object that is returned by reference.
const ModelGroup kFallbackGroup = {0, Speed2, 2, Off, In0_4, In1_5, To1024, 3, 2, 2, 8.0, Always1024, 401, Off, Keep, false};

// With kGroupRange here, an unknown type gets the fallback group's 8.0 mm; output class 2 selects
// the three-output list.
const ModelRow kFallbackRow = {
    0, {kNoOrder, kNoOrder}, {"No information avialable!", kBlankLine, kBlankLine, kBlankLine},
    kGroupRange, 2, Off, kExtraNone};

const ModelGroup& FindGroup(std::uint32_t typeCode) {
    for (const ModelGroup& g : kModelGroups)
        if (g.typeCode == typeCode) return g;
    return kFallbackGroup;
}

// Rows are searched by both numbers together, and the two ways of finding nothing stay distinct:
// an unknown type still yields a row with text, an unknown order number in a known group yields
// null, which callers must check.
const ModelRow* FindRow(std::uint32_t typeCode, std::uint32_t orderNumber) {
    if (&FindGroup(typeCode) == &kFallbackGroup) return &kFallbackRow;
    // Rows with a single order number hold kNoOrder in their second slot. Without this exit, type
    // 508142 with order 0 would match the DURAX-TB-25 row.
    if (orderNumber == kNoOrder) return nullptr;
    for (const ModelRow& r : kModelRows)
        if (r.typeCode == typeCode && (r.orders[0] == orderNumber || r.orders[1] == orderNumber)) return &r;
    return nullptr;
}

// Only exact counts match, with no rounding to a neighbour. The count is returned along with the
// step because the two belong together: 5000 is not in the table and gives {1024, 4}, so later
// scaling must use 1024 and not 5000.
PixelStep PixelAxisStep(int pixelCount) {
    struct Entry {
        int pixels;
        int step;
    };
    // Not always pixels / 256: see 5120 and 9216..10240.
    static constexpr Entry kSteps[] = {
        {256, 1},   {512, 2},   {768, 3},    {1024, 4},  {1180, 5},  {1280, 5},  {1536, 6},
        {1792, 8},  {1920, 8},  {2048, 8},   {2360, 10}, {2560, 10}, {3072, 12}, {3584, 16},
        {4096, 16}, {4608, 18}, {4720, 18},  {5120, 18}, {6144, 24}, {8192, 32}, {9216, 40},
        {9360, 40}, {9400, 40}, {9440, 40},  {10240, 40}, {12288, 48}, {16384, 64},
    };
    for (const Entry& e : kSteps)
        if (e.pixels == pixelCount) return {pixelCount, e.step};
    return {1024, 4};
}

// Writes kVideoSamples entries whatever the step is, so the array needs that full length; step 24
// gives 0, 24, 48 and so on.
void FillPixelAxis(double axis[proto::kVideoSamples], int step) {
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) axis[i] = double(step) * double(i);
}

// The pixel count must be the nonzero one PixelAxisStep returned with the step. With 48.768 mm and
// 6144 pixels, position 24 becomes 48.768 * 24 / 6144 = 0.1905 mm.
void FillPixelAxisMm(double axisMm[proto::kVideoSamples], const double axis[proto::kVideoSamples],
                     double workingRangeMm, int pixelCount) {
    for (std::size_t i = 0; i < proto::kVideoSamples; ++i) axisMm[i] = workingRangeMm * axis[i] / double(pixelCount);
}

// The first two rules differ just for codes that are neither 256 nor 1024: code 0 gives 256 under
// Is1024Else256 but 1024 under Is256Else1024.
int VideoFullScale(FullScaleRule rule, int videoCode) {
    switch (rule) {
        case Is1024Else256: return videoCode == 1024 ? 1024 : 256;
        case Is256Else1024: return videoCode == 256 ? 256 : 1024;
        case Always1024: break;
    }
    return 1024;
}

namespace {

// Copies the items in order without a bound check, so a list may hold at most kMaxListItems, which
// is 11.
ItemList listOf(std::initializer_list<ListItem> items) {
    ItemList l;
    for (const ListItem& i : items) l.items[l.count++] = i;
    return l;
}

void append(ItemList& l, ListItem item) { l.items[l.count++] = item; }

}  // namespace

// Gain swaps the speed items for a different pair under the same values 0 and 1, so a stored value
// has meaning only together with the model's list.
ItemList CcdModeItems(CcdModeList list) {
    if (list == Gain) return listOf({{"LOW CCD-GAIN", 0}, {"HIGH CCD-GAIN", 1}});
    ItemList l = listOf({{"NORMAL-SPEED", 0}, {"DOUBLE-SPEED", 1}});
    if (list == Speed3) append(l, {"QUAD-SPEED", 2});
    return l;
}

// The variant changes the label of item 3 and teachIn0 that of item 5; the values stay the same.
// kSaveThreshold is indexed by the enumerator, so its order must follow In0List: In0_3 is 2 and
// picks the EE text.
ItemList In0Items(In0List list, bool teachIn0) {
    static constexpr const char* kSaveThreshold[] = {"SAVE VTHD->RAM L/H", "SAVE VTHD->RAM  L/H", "SAVE VTHD->EE  L/H",
                                                     "SAVE VTHD->EE"};
    return listOf({{"NOT USED", 0},
                   {"TRIGG-IN0 L/H", 1},
                   {"TRIGG-IN0 HIGH", 2},
                   {kSaveThreshold[int(list)], 3},
                   {"OUTPUT WIDTH", 4},
                   {teachIn0 ? "TEACH IN0 L/H" : "LASER-ON IN0 HIGH", 5}});
}

// The values run 0, 1, 3, 5, so the position in this list is not the value: the third item stands
// for 3.
ItemList In1Items(In1List list) {
    struct Pair {
        const char* teach;
        const char* save;
    };
    static constexpr Pair kPairs[] = {
        {"TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H"},
        {"TEACH/RESET  L/H", "SAVE VTHD->RAM L/H"},
        {"TEACH/RESET  L/H", "SAVE VTHD->EE  L/H"},
        {"TEACH/RESET IN1 L/H", "SAVE VTHD->RAM IN1 L/H"},
        {"TEACH/RESET IN1 L/H", "SAVE VTHD->EE IN1 L/H"},
    };
    // kPairs must keep the order of In1List; In1_4 is index 3 and takes the texts with IN1 and
    // RAM.
    const Pair& p = kPairs[int(list)];
    return listOf({{"NOT USED", 0}, {p.teach, 1}, {p.save, 3}, {"LASER-ON IN1 HIGH", 5}});
}

ItemList AverageItems(AverageList list) {
    if (list == AverageList::Keep) return {};
    ItemList l = listOf({{"  1", 1},
                         {"  2", 2},
                         {"  4", 4},
                         {"  8", 8},
                         {" 16", 16},
                         {" 32", 32},
                         {" 64", 64},
                         {"128", 128},
                         {"256", 256},
                         {"512", 512}});
    // This is the eleventh item and fills the list to kMaxListItems; one more would need a larger
    // limit.
    if (list == To1024) append(l, {"1024", 1024});
    return l;
}

ItemList InternalTriggerItems(int firmwareVersion) {
    ItemList l = listOf({{"DISABLE OBJECT-TRIGG", 0}, {"ENABLE DRAK-PIX-TRIGG", 1}, {"ENABLE LIGHT-PIX-TRIGG", 2}});
    // Versions are in hundredths: 400 (4.00) gets three items, 401 gets four.
    if (firmwareVersion >= 401) append(l, {"ENABLE DIRT-PART-TRIGG", 3});
    return l;
}

// The same value means different outputs in the two lists: the dirt and part item is 4 for class 1
// but 3 otherwise. The value must therefore be read together with the output class.
ItemList OutputModeItems(int outputClass, int firmwareVersion) {
    const bool dirtPart = firmwareVersion >= 401;
    if (outputClass == 1) {
        ItemList l = listOf({{"[-]OUT0, [+]OUT1", 0},
                             {"[-]OUT0, [OK]OUT1", 1},
                             {"[OK]OUT0, [+]OUT1", 2},
                             {"[TRG]OUT0, [+]OUT1", 3}});
        if (dirtPart) append(l, {"[DIRT]OUT0, [PART]OUT1", 4});
        return l;
    }
    ItemList l = listOf({{"[ - ]OUT0, [+]OUT1, [OK]OUT2", 0},
                         {"[TRG]OUT0, [+]OUT1, [OK]OUT2", 1},
                         {"[TRG]OUT0, [-]OUT1, [OK]OUT2", 2}});
    if (dirtPart) append(l, {"[DRT]OUT0, [PRT]OUT1, [OK]OUT2", 3});
    return l;
}

// Values 0 to 4 match VideoThresholdMode in parameter_record.h; firmware 403 stops at 1, 404
// offers all five.
ItemList ThresholdModeItems(int firmwareVersion) {
    ItemList l = listOf({{"FIX_VTHD", 0}, {"AUTO_TRACK", 1}});
    if (firmwareVersion >= 404) {
        append(l, {"TC_LEFT", 2});
        append(l, {"TC_RIGHT", 3});
        append(l, {"TC_LEFT+RIGHT", 4});
    }
    return l;
}

// Example: type 508163, order 617046, 3584 pixels, firmware 402. The row gives 5.6 mm, output
// class 1, IN1 off and the teach item; the group adds the three-speed list and hides IN1, shown
// from 403. The scale becomes 5.6 / 3584 = 0.0015625 mm per pixel.
ModelPlan PlanModel(const HardwareInfoRecord& info, const ModelProfileRecord& before) {
    ModelPlan plan;
    const ModelGroup& g = FindGroup(info.typeCode);
    const ModelRow* r = FindRow(info.typeCode, info.orderNumber);
    plan.group = &g;
    plan.row = r;
    ModelProfileRecord& p = plan.profile;
    // Starting from the old profile keeps what nothing below sets: the reference intensities, and
    // the output class when the order number has no row.
    p = before;

    const PixelStep axis = PixelAxisStep(info.pixelCount);
    plan.pixelCount = axis.pixelCount;
    plan.axisStep = axis.step;
    const int version = info.firmwareVersion;

    // The row first: a group setting written after it wins.
    const unsigned extras = r ? r->extras : kExtraNone;
    if (r) {
        plan.hasInfoLines = true;
        for (int i = 0; i < 4; ++i) plan.infoLines[i] = r->infoLines[i];
        plan.hardwareModeControl = r->hardwareModeControl;
        if (r->workingRangeMm != kGroupRange) p.workingRangeMm = r->workingRangeMm;
        p.outputClass = r->outputClass;
    }
    // These values survive because the group of these rows has store target 0 and -1 decimals; a
    // group with its own values would overwrite them below.
    if (extras & kExtraEepromTarget) {
        plan.storeTarget = 2;
        plan.storeTargetControl = Off;
        plan.resultDecimals = 3;
        plan.toleranceDecimals = 3;
    }
    if (extras & kExtraNoIn1) plan.in1Control = Off;
    if (extras & kExtraNoInternalTrigger) plan.internalTriggerControl = Off;

    if (g.resultDecimals >= 0) plan.resultDecimals = g.resultDecimals;
    if (g.toleranceDecimals >= 0) plan.toleranceDecimals = g.toleranceDecimals;
    // The row overrides the group here: order 610020 gets QUAD-SPEED although its group 508291
    // lists two speeds.
    plan.ccdModes = CcdModeItems((extras & kExtraQuadSpeed) ? Speed3 : g.ccdModes);
    if (g.storeTarget != 0) {
        plan.storeTarget = g.storeTarget;
        plan.storeTargetControl = g.storeTargetControl;
    }
    if (g.enablesTriggerControls) {
        // The group runs after the row, so without this test it would turn the row's Off back to
        // On.
        if (!(extras & kExtraNoInternalTrigger)) plan.internalTriggerControl = On;
        plan.triggerPixelControl = On;
        plan.triggerDisplayControls = On;
    }
    plan.outputModeControl = g.outputModeControl;
    // For 508506 the rows say Keep and the group says Off; the other table groups say Keep, so the
    // row's setting stands.
    if (g.hardwareModeControl != Keep) plan.hardwareModeControl = g.hardwareModeControl;
    plan.in0Modes = In0Items(g.in0, (extras & kExtraTeachIn0) != 0);
    plan.in1Modes = In1Items(g.in1);
    plan.averages = AverageItems(g.averages);
    plan.internalTriggerModes = InternalTriggerItems(version);
    // Reads the class from the profile, so it has to come after the row has set it.
    plan.outputModes = OutputModeItems(p.outputClass, version);
    plan.in1Shown = version >= g.in1ShownFrom;
    p.validPixelLow = 1;
    // The valid range follows the axis table, not the first and last valid pixel the sensor
    // reported.
    p.validPixelHigh = std::uint16_t(axis.pixelCount);
    if (g.workingRangeMm != kGroupRange) p.workingRangeMm = g.workingRangeMm;
    p.mmDecimals = g.mmDecimals;
    p.videoFullScale = std::uint16_t(VideoFullScale(g.fullScale, info.videoCode));
    // Must follow both range assignments. The divisor is a table count or 1024, so it is never
    // zero.
    p.mmPerPixel = p.workingRangeMm / double(axis.pixelCount);

    // Depends on the order number alone, whatever the type code.
    plan.outputLed1Enabled = info.orderNumber != 617046;
    plan.thresholdModes = ThresholdModeItems(version);
    return plan;
}

}  // namespace model_table
