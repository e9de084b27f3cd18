#pragma once
// Align and anchors as the VCL has them, for child widgets placed by code rather than by Qt layouts.
//
// Aligned children of a parent share its align area (by default its rectangle): alLeft children stand
// side by side from the left edge, each as wide as it is and as high as the area, alRight children from
// the right edge inward, and an alClient child takes the room that is left. A control aligned later
// lands before (outside of) those aligned earlier, as a VCL control with Left 0 does.
//
// Anchored children keep their distances to the parent's edges they are anchored to: akLeft + akRight
// stretches with the parent's width, akRight alone moves with the right edge; top and bottom likewise.
//
// The layout is renewed when the parent is resized (its resize event), when an aligned child goes away,
// and at once by SetBounds and Realign, which also work while the widgets are hidden and Qt holds their
// resize events back.
#include <QRect>

#include <functional>

class QWidget;

namespace ui {

enum TAlign { alNone, alLeft, alRight, alClient };

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

void SetAlign(QWidget* control, TAlign align);
TAlign Align(const QWidget* control);

// Records control's present distances to its parent's edges; later changes of control's own geometry
// by code are kept as they are (the distance follows them).
void SetAnchors(QWidget* control, TAnchors anchors);

// The rectangle, in the parent's coordinates, that its aligned children share.
void SetAlignArea(QWidget* parent, std::function<QRect()> area);
// Called each time parent's children have been laid out.
void SetOnAligned(QWidget* parent, std::function<void()> handler);

// Lays out parent's aligned and anchored children for its present size.
void Realign(QWidget* parent);

// Sets control's geometry and lays out its own children at once.
void SetBounds(QWidget* control, const QRect& bounds);
void SetWidth(QWidget* control, int width);
void SetHeight(QWidget* control, int height);

} // namespace ui
