#pragma once
// GetWindowPlacement / SetWindowPlacement over a Qt top-level window, with the 44-byte WINDOWPLACEMENT
// record that the settings keep in the registry byte for byte.
//
// How the record maps onto Qt:
// - showCmd: SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED from the window state (a full-screen
//   window counts as maximised); flags carries WPF_RESTORETOMAXIMIZED for a window minimised from the
//   maximised state.
// - rcNormalPosition: the window's normal (restored) rectangle, taken as Qt's normal geometry, i.e. the
//   client area. Windows keeps the outer rectangle there, but a Qt window does not know its frame until
//   the window manager has framed it, and the main window restores its placement before it is shown:
//   any conversion between outer and client rectangle would then be off by the frame, and the window
//   would move or grow a little on every restart. The client rectangle goes back exactly.
// - ptMinPosition, ptMaxPosition: Qt has no such positions; the values a record brought are kept on the
//   widget and given back, so they survive a save and restore unchanged ((-1,-1) until then).
#include "platform/core/windowplacementrecord.h"

class QWidget;

// Fills the record from the window's present placement; length is set to 44. False only for a null
// window or record.
bool GetWindowPlacement(QWidget* window, WINDOWPLACEMENT* placement);

// Applies the record to the window. On a hidden window it sets what show() will use, so a maximised or
// minimised show state takes effect when the window is shown; a hidden window is not shown by it.
// The minimise commands give the minimised state (maximised underneath with WPF_RESTORETOMAXIMIZED),
// SW_SHOWMAXIMIZED the maximised one, every other command (SW_HIDE included: a hidden main window could
// not be reached) the normal one. The length field is not checked.
// A normal rectangle that is empty or does not reach far enough onto any screen to be grabbed is
// refused: the window keeps its present placement and the call answers false.
bool SetWindowPlacement(QWidget* window, const WINDOWPLACEMENT* placement);

// Whether a window with this normal rectangle could be reached by the user: at least 32 by 32 pixels of
// it (all of it when smaller) lie in one screen's available area.
bool IsPlacementOnScreen(const RECT& normalPosition);

// Brings a top-level window's normal rectangle within the available area of the screen it lies most
// on (the primary screen when it lies on none), its frame counted in where the window system has told
// it: a window larger than that area gets the area's size, one that reaches over an edge is moved in.
// A window that was never placed is only made smaller, so the window manager still places it. Meant for
// a window about to be shown (the main window's first size, a restored placement from a larger screen
// or another scale factor); a shown maximised or full-screen window is left alone. Answers whether
// anything changed.
bool FitWindowToScreen(QWidget* window);
