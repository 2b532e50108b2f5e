// The brand banner at the top of the main window: strip colour, logo and the
// company, product and version lines of the brand this program ships under.
#pragma once

struct FirmwareTextRecord;
struct PanelWindow;

struct BrandLine {
    const char* text;  // null for the product name and version, filled in when drawn
    int left, top, size;
};

struct Brand {
    int stripColour;
    const char* logoFile;  // null: no logo
    int logoTop, logoLeft;
    int textBackground, textColour;
    BrandLine company, telephone, web;  // text null: no company lines
    BrandLine product, version;
};

// Brands 0 to 3; null for any other number.
const Brand* BrandOf(int brand);

// Draws the banner of the brand (0 .. 3) once, at start-up; any other number
// draws nothing. Logos are read from the program's directory; one that cannot
// be read leaves the logo empty and the texts are drawn all the same. The
// version line is the sensor's formatted firmware text.
void ShowBrand(PanelWindow& window, const FirmwareTextRecord& firmware, int brand);

// Creates one text of the banner on the main window at (left, top) in the
// dialog font of the given size, with the build text as its hover text.
// Returns its control id, or a negative status.
int AddBrandText(PanelWindow& window, int background, int textColour, const char* text, int left, int top, int size);
