#include "model.h"

HardwareInfoRecord HardwareInfo;
ModelProfileRecord ModelProfile;
double PixelAxis[proto::kVideoSamples];
double PixelAxisMm[proto::kVideoSamples];
const double* ActiveVideoAxis = PixelAxis;

void SetModelStartValues() {
    HardwareInfo = HardwareInfoRecord{};
    ModelProfile = ModelProfileRecord{};
    ActiveVideoAxis = PixelAxis;
}
