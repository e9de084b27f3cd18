/*
 * Scrolls by laying the controls out again instead of shifting pixels. A new scroll position
 * arrives in scrollContentsBy, which realigns the viewport's children within LayoutArea, and that
 * rectangle is offset by the bars' current values. Changes of range or size first update the bars
 * and then realign, since the layout reads the positions the bars have settled on. On screen only
 * the viewport is filled here, while PaintOn draws background and frame together.
 */
#include "platform/vcl/scrollbox.h"

#include "platform/vcl/align.h"
#include "platform/vcl/canvas.h"

#include <qdrawutil.h>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace ui {

TScrollBox::TScrollBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(8);
    SetAlignArea(viewport(), [this] { return LayoutArea(); });
    // The handler is looked up at each call, so it may be assigned, replaced or left empty after
    // construction.
    SetOnAligned(viewport(), [this] {
        if (OnConstrainedResize)
            OnConstrainedResize(this);
    });
    UpdateScrollBars();
}

int TScrollBox::HorzPosition() const { return horizontalScrollBar()->value(); }
// The bar clamps the value to its range, so a range must be set before a position that depends on
// it.
void TScrollBox::SetHorzPosition(int position) { horizontalScrollBar()->setValue(position); }
int TScrollBox::HorzIncrement() const { return horizontalScrollBar()->singleStep(); }
void TScrollBox::SetHorzIncrement(int increment) { horizontalScrollBar()->setSingleStep(increment); }
int TScrollBox::VertPosition() const { return verticalScrollBar()->value(); }
void TScrollBox::SetVertPosition(int position) { verticalScrollBar()->setValue(position); }
int TScrollBox::VertIncrement() const { return verticalScrollBar()->singleStep(); }
void TScrollBox::SetVertIncrement(int increment) { verticalScrollBar()->setSingleStep(increment); }

void TScrollBox::SetHorzRange(int range)
{
    m_horzRange = std::max(0, range);
    // Shrinking the range can pull the position back, so this comes before the layout.
    UpdateScrollBars();
    Realign();
}

void TScrollBox::SetVertRange(int range)
{
    m_vertRange = std::max(0, range);
    UpdateScrollBars();
    Realign();
}

void TScrollBox::SetColor(TColor color)
{
    m_color = color;
    viewport()->update();
}

QRect TScrollBox::LayoutArea() const
{
    const QSize client = viewport()->size();
    // With a range of 1000, a client width of 600 and a position of 200, the area runs from -200
    // to 800.
    return QRect(-HorzPosition(), -VertPosition(), std::max(m_horzRange, client.width()),
                 std::max(m_vertRange, client.height()));
}

void TScrollBox::InsertLeft(QWidget* control)
{
    control->setParent(viewport());
    control->show();
    SetAlign(control, alLeft); // lays the controls out and raises OnConstrainedResize
}

void TScrollBox::Realign() { ui::Realign(viewport()); }

void TScrollBox::UpdateScrollBars()
{
    // Showing or hiding one bar changes the client size and so the other bar; the resize event that
    // follows comes back here, and the guard keeps that from recursing.
    if (m_updatingBars)
        return;
    m_updatingBars = true;
    const QSize client = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    // The last position is what does not fit: range 1000 less client 600 gives 400, where the
    // area's right edge meets the client's. A range that fits gives 0.
    horizontalScrollBar()->setRange(0, std::max(0, m_horzRange - client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
    verticalScrollBar()->setRange(0, std::max(0, m_vertRange - client.height()));
    m_updatingBars = false;
}

// The deltas are not needed, as LayoutArea reads the absolute positions.
void TScrollBox::scrollContentsBy(int, int) { Realign(); }

void TScrollBox::resizeEvent(QResizeEvent*)
{
    UpdateScrollBars();
    Realign();
}

void TScrollBox::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal turn has a delta of 0 and goes straight to the base class.
    if (delta != 0 && OnMouseWheel) {
        bool handled = false;
        OnMouseWheel(this, delta, event->position().toPoint(), handled);
        if (handled) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TScrollBox::paintEvent(QPaintEvent*)
{
    // The client area (the viewport); the frame is drawn by the frame's own painting.
    QPainter painter(viewport());
    TCanvas canvas(painter, this);
    canvas.BrushColor = m_color;
    canvas.FillRect(viewport()->rect());
}

void TScrollBox::PaintOn(QPainter& painter)
{
    TCanvas canvas(painter, this);
    canvas.BrushColor = m_color;
    // Covers the frame's area too, so the frame has to be drawn after it.
    canvas.FillRect(rect());
    qDrawWinPanel(&painter, rect(), palette(), true);
}

} // namespace ui
