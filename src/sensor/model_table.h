// The models of the DURAX-TB family as data: one group per hardware type code,
// one row per order number inside it, and the pixel axis steps. PlanModel works
// out from the hardware information what one identification sets; the window
// side (ApplyHardwareModel) only writes that plan into the controls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model.h"
#include "protocol.h"

namespace model_table {

// What a row or group does to a setting it may leave alone.
enum class Change : std::int8_t { Keep = -1, Off = 0, On = 1 };

enum class CcdModeList : std::uint8_t { Gain, Speed2, Speed3 };
enum class AverageList : std::uint8_t { Keep, To512, To1024 };
enum class FullScaleRule : std::uint8_t {
    Is1024Else256,   // code 1024 gives 1024, any other code 256
    Is256Else1024,   // code 256 gives 256, any other code 1024
    Always1024,
};

// The variants of the trigger input lists, IN0-1 .. IN0-4 and IN1-1 .. IN1-5.
enum class In0List : std::uint8_t { In0_1, In0_2, In0_3, In0_4 };
enum class In1List : std::uint8_t { In1_1, In1_2, In1_3, In1_4, In1_5 };

inline constexpr int kNever = 0x7FFF;          // a firmware version no sensor reaches
inline constexpr double kGroupRange = 0.0;     // the working range comes from the group
inline constexpr std::uint32_t kNoOrder = 0;

// Extras of single rows.
enum RowExtra : unsigned {
    kExtraNone = 0,
    kExtraQuadSpeed = 1u << 0,          // three-item speed list instead of the group's
    kExtraNoInternalTrigger = 1u << 1,  // internal-trigger drop-down dimmed, the group leaves it so
    kExtraNoIn1 = 1u << 2,              // IN1 drop-down dimmed
    kExtraTeachIn0 = 1u << 3,           // item 5 of the IN0 list is "TEACH IN0 L/H"
    kExtraEepromTarget = 1u << 4,       // store target EEPROM, dimmed, and 3 decimals (the
                                        // group of these rows leaves both to them)
};

struct ModelRow {
    std::uint32_t typeCode;
    std::uint32_t orders[2];            // second kNoOrder when the row has one order number
    const char* infoLines[4];
    double workingRangeMm;              // kGroupRange: the group's
    std::uint16_t outputClass;
    Change hardwareModeControl;         // Keep: the group decides
    unsigned extras;
};

struct ModelGroup {
    std::uint32_t typeCode;             // 0 for the fallback group
    CcdModeList ccdModes;
    int storeTarget;                    // 1 RAM, 2 EEPROM, 0 left to the rows
    Change storeTargetControl;
    In0List in0;
    In1List in1;
    AverageList averages;
    int resultDecimals;                 // -1: left to the rows
    int toleranceDecimals;              // -1: left to the rows
    std::uint16_t mmDecimals;
    double workingRangeMm;              // kGroupRange: per row
    FullScaleRule fullScale;
    int in1ShownFrom;                   // firmware version from which IN1 is shown; kNever
    Change hardwareModeControl;         // Keep: the rows decide
    Change outputModeControl;           // Keep: the fallback leaves it
    bool enablesTriggerControls;        // the fallback leaves them as they are
};

struct ListItem {
    const char* label;
    int value;
};

inline constexpr int kMaxListItems = 11;
struct ItemList {
    ListItem items[kMaxListItems] = {};
    int count = 0;
};

// The tables themselves.
extern const ModelRow kModelRows[];
extern const std::size_t kModelRowCount;
extern const ModelGroup kModelGroups[];
extern const std::size_t kModelGroupCount;
extern const ModelGroup kFallbackGroup;
extern const ModelRow kFallbackRow;

// The group of a type code: the fallback group for codes not in the table.
const ModelGroup& FindGroup(std::uint32_t typeCode);
// The row of a type code and order number; the fallback row for unknown
// type codes; nullptr for an order number without a row in a known group.
const ModelRow* FindRow(std::uint32_t typeCode, std::uint32_t orderNumber);

// Pixel axis: entry i is step x i. Counts not in the table give step 4 and
// a pixel count of 1024.
struct PixelStep {
    int pixelCount;
    int step;
};
PixelStep PixelAxisStep(int pixelCount);
void FillPixelAxis(double axis[proto::kVideoSamples], int step);
void FillPixelAxisMm(double axisMm[proto::kVideoSamples], const double axis[proto::kVideoSamples],
                     double workingRangeMm, int pixelCount);

int VideoFullScale(FullScaleRule rule, int videoCode);

// The item lists of the model-dependent drop-downs.
ItemList CcdModeItems(CcdModeList list);
ItemList In0Items(In0List list, bool teachIn0);
ItemList In1Items(In1List list);
ItemList AverageItems(AverageList list);        // empty for Keep
ItemList InternalTriggerItems(int firmwareVersion);
ItemList OutputModeItems(int outputClass, int firmwareVersion);
ItemList ThresholdModeItems(int firmwareVersion);

// What one identification sets. Keep / -1 / empty lists / hasInfoLines false
// mean "left as it was".
struct ModelPlan {
    const ModelGroup* group = nullptr;  // never null
    const ModelRow* row = nullptr;      // null: the order number has no row in its group

    bool hasInfoLines = false;
    const char* infoLines[4] = {};

    Change hardwareModeControl = Change::Keep;
    int storeTarget = 0;                // 1 RAM, 2 EEPROM, 0 keep
    Change storeTargetControl = Change::Keep;
    int resultDecimals = -1;
    int toleranceDecimals = -1;

    ItemList ccdModes;
    ItemList in0Modes;
    ItemList in1Modes;
    ItemList averages;                  // count 0: keep
    ItemList internalTriggerModes;
    ItemList outputModes;
    ItemList thresholdModes;

    Change internalTriggerControl = Change::Keep;
    Change triggerPixelControl = Change::Keep;
    Change outputModeControl = Change::Keep;
    Change triggerDisplayControls = Change::Keep;  // pixel-count indicator, LED and frame
    Change in1Control = Change::Keep;
    bool in1Shown = false;
    bool outputLed1Enabled = true;

    int pixelCount = 1024;              // after the pixel axis table
    int axisStep = 4;
    ModelProfileRecord profile;         // the profile after this identification
};

// The hardware information as the sensor sent it (pixel count raised to 256
// already) and the profile left by the previous identification.
ModelPlan PlanModel(const HardwareInfoRecord& info, const ModelProfileRecord& before);

}  // namespace model_table
