#pragma once
// The root object class: events that hand "an object" around (the groupware's appointment event
// carries the column it fills) use it, and the receiver finds the real class with dynamic_cast.
class TObject {
public:
    virtual ~TObject() = default;
};

// Colour values as the program keeps them: $00BBGGRR for a plain colour; values with the top bit set
// name a system colour, resolved from the Qt palette by platform/vcl/colors.h.
using TColor = unsigned int;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clPurple = 0x00800080;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clAqua = 0x00FFFF00;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clGray = 0x00808080;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clBtnHighlight = 0x80000014;
