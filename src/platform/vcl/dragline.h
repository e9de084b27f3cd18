#pragma once
// The inverted drag line of a column splitter: a halftone checkerboard combined with the screen by
// exclusive or, so that drawing the same line a second time restores what was there.
//
// Qt cannot paint onto the screen directly, so the line lives in an overlay that covers the surface for
// as long as the drag lasts: it holds a snapshot of the surface taken at the start, every Invert XORs
// the pattern into that snapshot, and the overlay shows it. The surface underneath is not repainted
// during the drag (as the original locks window updates); ending the drag removes the overlay.
#include <QBrush>
#include <QImage>
#include <QPointer>
#include <QRect>

class QWidget;

namespace ui {

class TDragLine {
public:
    // Begins: snapshot of surface and the overlay on top of its children.
    explicit TDragLine(QWidget* surface);
    // Ends: the overlay goes, and the surface shows itself again.
    ~TDragLine();

    TDragLine(const TDragLine&) = delete;
    TDragLine& operator=(const TDragLine&) = delete;

    // XORs the halftone pattern into rect (surface coordinates); twice on the same rect restores it.
    void Invert(const QRect& rect);

    // What the overlay shows now.
    QImage Image() const { return m_image; }
    QWidget* Overlay() const { return m_overlay; }

    // 8 x 8 pattern: white where row and column have the same parity, black elsewhere; aligned to the
    // surface's origin.
    static QImage HalftonePattern();

private:
    QPointer<QWidget> m_surface;
    QPointer<QWidget> m_overlay;
    QImage m_image;
};

} // namespace ui
