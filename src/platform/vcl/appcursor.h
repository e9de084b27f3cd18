#pragma once
// The application-wide cursor (the VCL's Screen.Cursor): one cursor that overrides the cursors of all
// controls while it is anything but crDefault. Kept over QGuiApplication's override cursor, with the
// value itself remembered here so callers can save it and put it back.
#include <Qt>

#include <cstdint>

// Cursor identifiers, numbered as the VCL numbers them (16-bit signed).
using TCursor = std::int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crHandPoint = -21;

// The present application cursor.
TCursor ScreenCursor();
// Makes `cursor` the application cursor; crDefault hands the pointer back to the controls.
void SetScreenCursor(TCursor cursor);

// The Qt shape a cursor identifier stands for (an unknown identifier gives the arrow).
Qt::CursorShape CursorShape(TCursor cursor);

// Sets a cursor for the lifetime of the guard and puts back the one before it, also when the scope is
// left by an exception: the save-set-finally-restore pattern of the long-running commands.
class TCursorGuard {
public:
    explicit TCursorGuard(TCursor cursor) : m_saved(ScreenCursor()) { SetScreenCursor(cursor); }
    ~TCursorGuard() { SetScreenCursor(m_saved); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

private:
    TCursor m_saved;
};

// Lifts the application cursor for the lifetime of the guard and puts it back afterwards: a dialog that
// waits for the user (an address book, a profile choice, an error box) is no work in progress, so the
// pointer over it is the ordinary one even when a long-running command opened it.
class TCursorPause {
public:
    TCursorPause() : m_saved(ScreenCursor()) { SetScreenCursor(crDefault); }
    ~TCursorPause() { SetScreenCursor(m_saved); }
    TCursorPause(const TCursorPause&) = delete;
    TCursorPause& operator=(const TCursorPause&) = delete;

private:
    TCursor m_saved;
};
