// The RecorderPage.
#pragma once

// The recorder controls that depend on the sensor's RS-232 output mode:
// modes 1 to 3 dim the interval, modes 2 and 3 the samples and the buttons too.
void ApplyRecorderMode(int mode);
