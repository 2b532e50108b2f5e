/*
 * Sets the dimming of two groups of recorder page controls from the mode; each call sets both
 * anew, so mode 0 makes all of them usable again.
 */
#include "recorder_controls.h"

#include "form.h"
#include "look.h"
#include "panels.h"

void ApplyRecorderMode(int mode) {
    const bool dimInterval = mode >= 1 && mode <= 3;
    const bool dimOthers = mode == 2 || mode == 3;
    look::SetDimmed(Panels.recorder, form::RECORDERPAGE_NUMinctime, dimInterval);
    look::SetDimmed(Panels.recorder,
                    {form::RECORDERPAGE_NUMsample, form::RECORDERPAGE_CBTNStartRecord,
                     form::RECORDERPAGE_PICBTNStopRecord, form::RECORDERPAGE_PICBTNrecfile},
                    dimOthers);
}
