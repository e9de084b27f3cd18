#pragma once
// A scroll box in the manner of the VCL's: the ranges are set explicitly (nothing is computed from the
// children), the controls inside are placed by align (platform/vcl/align.h) in a layout area that starts
// at minus the scroll positions and is as large as the larger of range and client size in each
// direction, and a handler hears of every layout, which happens after each scroll, each change of size
// and each added or removed control. The frame is the single sunken Windows client edge (2 pixels).
#include "platform/vcl/paintto.h"
#include "platform/vcl/vcltypes.h"

#include <QAbstractScrollArea>

#include <functional>

namespace ui {

class TScrollBox : public QAbstractScrollArea, public TPaintable {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent = nullptr);

    // The widget the controls of the box are children of.
    QWidget* ClientArea() const { return viewport(); }

    int HorzRange() const { return m_horzRange; }
    void SetHorzRange(int range);
    int HorzPosition() const;
    void SetHorzPosition(int position);
    int HorzIncrement() const;
    void SetHorzIncrement(int increment);

    int VertRange() const { return m_vertRange; }
    void SetVertRange(int range);
    int VertPosition() const;
    void SetVertPosition(int position);
    int VertIncrement() const;
    void SetVertIncrement(int increment);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    // The rectangle, in client coordinates, that aligned controls share.
    QRect LayoutArea() const;
    // Puts control into the box, aligned to the left before every control there.
    void InsertLeft(QWidget* control);
    // Lays the controls out again and raises OnConstrainedResize.
    void Realign();

    // After every layout of the controls.
    std::function<void(TScrollBox* sender)> OnConstrainedResize;
    // A turn of the mouse wheel over the box: delta in eighths of a degree (120 a notch, positive away
    // from the user). When the handler sets handled, the box does not scroll by itself.
    std::function<void(TScrollBox* sender, int wheelDelta, const QPoint& mousePos, bool& handled)> OnMouseWheel;

    void PaintOn(QPainter& painter) override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateScrollBars();

    int m_horzRange = 0;
    int m_vertRange = 0;
    TColor m_color = clBtnFace;
    bool m_updatingBars = false;
};

} // namespace ui
