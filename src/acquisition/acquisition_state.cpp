/*
 * Holds the one Acquisition object, idle at first, that LinkIdle() reads.
 */
#include "acquisition_state.h"

AcquisitionShared Acquisition;
