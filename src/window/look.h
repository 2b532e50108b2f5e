// One set of helpers for how controls look: dimmed, shown, coloured.
#pragma once

#include <initializer_list>

namespace look {

inline constexpr int kBlack = 0x000000;
inline constexpr int kRed = 0xFF0000;
inline constexpr int kGreen = 0x00FF00;
inline constexpr int kDarkGreen = 0x008000;
inline constexpr int kGrey = 0xA0A0A0;
inline constexpr int kSilver = 0xC0C0C0;
inline constexpr int kLightGrey = 0xE0E0E0;

void SetDimmed(int panel, int control, bool dimmed);
void SetVisible(int panel, int control, bool visible);
void SetDimmed(int panel, std::initializer_list<int> controls, bool dimmed);
void SetVisible(int panel, std::initializer_list<int> controls, bool visible);

}  // namespace look
