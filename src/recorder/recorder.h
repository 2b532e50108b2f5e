// The data recorder on the RecorderPage: timed recording (STATIC(REC)) and
// triggered recording (EXT-IN0-L/H, from the frames the sensor sends by
// itself) into the record file.
#pragma once

#include <cstddef>

class RecorderFeature;

// The recorder controls that depend on the sensor's RS-232 output mode:
// modes 1 to 3 dim the interval, modes 2 and 3 the samples and the buttons too.
void ApplyRecorderMode(RecorderFeature& recorder, int mode);

// Days, hours, minutes and seconds of a number of whole seconds in the four indicators.
void ShowRecorderTime(RecorderFeature& recorder, long seconds);

// Lines counted but not written by the last recording.
std::size_t RecordLinesLost(const RecorderFeature& recorder);

// Shows the record file path on the RECORDER page as the file system names it.
void ShowRecordFilePath(RecorderFeature& recorder);

// The page's callbacks get `recorder` as their data; its shows go to its context.
void InstallRecorderCallbacks(RecorderFeature& recorder);

// Each takes the RecorderFeature it was installed with as `data`.
int CC_DROPrs232mode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMsample(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMinctime(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PICBTNrecfile(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNStartRecord(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_PICBTNStopRecord(int panel, int control, int event, void* data, int eventData1, int eventData2);
