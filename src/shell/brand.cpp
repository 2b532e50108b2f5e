/*
 * Draws the start-up banner from a constant table with one entry per brand, the index being the
 * brand number. ShowBrand picks the entry, sets the strip and the logo, and has each text made as
 * a new control on the main window. Company texts come from the table, while the product name and
 * firmware text are supplied at run time. Since controls are added and not reused, a second call
 * would lay another set over the first.
 */
#include "brand.h"

#include <iterator>

#include "app.h"
#include "app_texts.h"
#include "firmware_text.h"
#include "form.h"
#include "panel_window.h"
#include "ui.h"

namespace {

constexpr int kWhite = 0xFFFFFF;
constexpr int kBlack = 0x000000;
constexpr int kGrey = 0x808080;
constexpr int kBlue = 0x0080FF;

// Telephone numbers and web addresses are fictitious: numbers from the range
// kept free for drama, addresses under the reserved .example domain.
constexpr Brand kBrands[] = {
    // 0: neutral
    {kWhite, nullptr, 0, 0, kWhite, kGrey,
     {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0},
     {nullptr, 30, 25, 18}, {nullptr, 180, 30, 12}},
    // 1: distributor kto
    {kWhite, "logo_kto.bmp", 10, 700, kWhite, kBlack,
     {"kto dazorezazi gmbh", 585, 10, 12}, {"Tel.: +44 20 7946 0101", 549, 26, 12},
     {"www.kto.example", 622, 41, 12},
     {nullptr, 30, 25, 18}, {nullptr, 180, 30, 12}},
    // 2: maker Halvardt
    {kBlue, "logo_hd.bmp", 10, 300, kBlue, kWhite,
     {"Halvardt GmbH", 15, 10, 11}, {"Tel.: +44 20 7946 0202", 15, 25, 11},
     {"www.halvardt.example", 15, 40, 11},
     {nullptr, 300, 35, 18}, {nullptr, 450, 42, 11}},
    // 3: distributor VESSARA
    {kWhite, "logo_vessa.bmp", 7, 680, kWhite, kGrey,
     {"VESSARA Brannik GmbH", 15, 14, 11}, {"Tel.: +44 20 7946 0303", 15, 30, 11},
     {"www.vessara.example", 15, 44, 11},
     {nullptr, 270, 28, 18}, {nullptr, 400, 33, 12}},
};

// The text is passed separately because the product and version entries hold null there and supply
// only position and size.
void addLine(PanelWindow& window, const Brand& b, const BrandLine& line, const char* text) {
    AddBrandText(window, b.textBackground, b.textColour, text, line.left, line.top, line.size);
}

}  // namespace

const Brand* BrandOf(int brand) {
    // The limit follows the table's length: with four entries, -1 and 4 both give null.
    if (brand < 0 || brand >= int(std::size(kBrands))) return nullptr;
    return &kBrands[brand];
}

int AddBrandText(PanelWindow& window, int background, int textColour, const char* text, int left, int top, int size) {
    const int main = window.panels.main;
    // The toolkit call takes top before left, the reverse of this function's own parameters. A
    // negative id is returned before any attribute is set on it.
    const int id = ui::NewTextMessage(main, "", top, left);
    if (id < 0) return id;
    ui::SetCtrlAttribute(main, id, ui::kAttrFontName, ui::kDialogFont);
    ui::SetCtrlAttribute(main, id, ui::kAttrTextBgColor, background);
    ui::SetCtrlAttribute(main, id, ui::kAttrTextColor, textColour);
    ui::SetCtrlAttribute(main, id, ui::kAttrFontSize, size);
    ui::SetCtrlAttribute(main, id, ui::kAttrHoverText, window.texts.buildText);
    ui::SetCtrlVal(main, id, text);
    return id;
}

void ShowBrand(PanelWindow& window, const FirmwareTextRecord& firmware, int brand) {
    const Brand* b = BrandOf(brand);
    if (!b) return;
    const int main = window.panels.main;
    ui::SetCtrlAttribute(main, form::MAINPANEL_DECObrand, ui::kAttrFrameColor, b->stripColour);
    // A brand without a logo also skips the three company lines, whose texts are null. Brand 0
    // therefore gets two texts, brands 1 to 3 get five.
    if (!b->logoFile) {
        ui::SetCtrlAttribute(main, form::MAINPANEL_PICTURElogo, ui::kAttrVisible, 0);
    } else {
        ui::SetCtrlAttribute(main, form::MAINPANEL_PICTURElogo, ui::kAttrTop, b->logoTop);
        ui::SetCtrlAttribute(main, form::MAINPANEL_PICTURElogo, ui::kAttrLeft, b->logoLeft);
        char path[kPathSize];
        // programDirectory must be filled before this runs, which StartApplication sees to.
        JoinPath(path, sizeof path, window.texts.programDirectory, b->logoFile);
        ui::DisplayImageFile(main, form::MAINPANEL_PICTURElogo, path);
        addLine(window, *b, b->company, b->company.text);
        addLine(window, *b, b->telephone, b->telephone.text);
        addLine(window, *b, b->web, b->web.text);
    }
    addLine(window, *b, b->product, window.texts.productName);
    addLine(window, *b, b->version, firmware.formatted);
}
