#pragma once
// The 44-byte WINDOWPLACEMENT record and its show commands, as Windows lays them out. The settings keep
// the record in the registry byte for byte without touching a window; platform/vcl/windowplacement.h
// applies it to a Qt window.
#include <cstdint>

struct POINT {
    std::int32_t x;
    std::int32_t y;
};

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct WINDOWPLACEMENT {
    std::uint32_t length;
    std::uint32_t flags;
    std::uint32_t showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44, "the stored record is 44 bytes");

// Show commands, as Windows numbers them.
constexpr std::uint32_t SW_HIDE = 0;
constexpr std::uint32_t SW_SHOWNORMAL = 1;
constexpr std::uint32_t SW_NORMAL = 1;
constexpr std::uint32_t SW_SHOWMINIMIZED = 2;
constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;
constexpr std::uint32_t SW_MAXIMIZE = 3;
constexpr std::uint32_t SW_SHOWNOACTIVATE = 4;
constexpr std::uint32_t SW_SHOW = 5;
constexpr std::uint32_t SW_MINIMIZE = 6;
constexpr std::uint32_t SW_SHOWMINNOACTIVE = 7;
constexpr std::uint32_t SW_SHOWNA = 8;
constexpr std::uint32_t SW_RESTORE = 9;
constexpr std::uint32_t SW_SHOWDEFAULT = 10;
constexpr std::uint32_t SW_FORCEMINIMIZE = 11;

constexpr std::uint32_t WPF_SETMINPOSITION = 0x0001;
constexpr std::uint32_t WPF_RESTORETOMAXIMIZED = 0x0002;
