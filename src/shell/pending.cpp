// Stand-ins until the model table and the parameter transfer are in.
#include "acquisition_state.h"

__attribute__((weak)) int ApplyHardwareModel() { return 1; }
__attribute__((weak)) void GetParameterFrame(ParameterTarget) {}
__attribute__((weak)) void InstallParameterCallbacks() {}
