#pragma once
// What the program's forms share: the form font and the placement of a dialog in the middle of the
// screen.
#include <QFont>

class QWidget;

// The desktop's user-interface font at the given point size: the forms were laid out for an 8-point
// sans-serif font, and the desktop's own face keeps them in the look of the other programs.
QFont FormFont(int pointSize, bool bold = false);

// Moves a top-level window so that it stands in the middle of the screen of its parent window (the
// primary screen without one); halves are rounded toward zero.
void CenterOnScreen(QWidget* window);
