#pragma once

#include <cstdint>
#include <string>

// Colours as 0x00RRGGBB. The system colours are fixed values of the classic Windows scheme;
// clBackground is the classic desktop teal.
enum TColor : std::uint32_t {
    clBlack = 0x000000,
    clWhite = 0xFFFFFF,
    clBlue = 0x0000FF,
    clRed = 0xFF0000,
    clGreen = 0x008000,
    clYellow = 0xFFFF00,
    clGray = 0x808080,
    clSilver = 0xC0C0C0,
    clTeal = 0x008080,
    clBackground = 0x008080,
    clBtnFace = 0xD4D0C8,
    clBtnHighlight = 0xFFFFFF,
    clBtnShadow = 0x808080,
    clWindow = 0xFFFFFF,
    clWindowText = 0x000000,
};

// Height < 0: the characters' pixel height (-11 = 11 pixels); > 0 is taken the same way.
// "MS Sans Serif" and "Arial" are drawn with Liberation Sans (Arial's metrics), falling back
// to DejaVu Sans.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
};
