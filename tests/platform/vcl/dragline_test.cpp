// The inverted drag line: a halftone checkerboard XORed into a snapshot that an overlay shows, so the
// same line drawn twice restores the surface, and ending the drag removes the overlay.
#include "platform/vcl/dragline.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <memory>

namespace {

// A surface with a colour gradient, so that any pixel that is wrongly touched shows.
class Surface : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); ++x)
            p.fillRect(QRect(x, 0, 1, height()), QColor((x * 7) % 256, (x * 3) % 256, 100));
    }
};

class DragLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        surface_ = std::make_unique<Surface>();
        surface_->resize(120, 80);
        original_ = surface_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<Surface> surface_;
    QImage original_;
};

TEST_F(DragLineTest, PatternIsAWhiteOnBlackCheckerboard)
{
    const QImage pattern = ui::TDragLine::HalftonePattern();
    ASSERT_EQ(QSize(8, 8), pattern.size());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ((x + y) % 2 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0), pattern.pixel(x, y)) << x << "," << y;
}

TEST_F(DragLineTest, InvertFlipsEveryOtherPixelOfTheRectOnly)
{
    ui::TDragLine line(surface_.get());
    const QRect rect(37, 0, 3, 80);
    line.Invert(rect);
    const QImage image = line.Image();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool flipped = rect.contains(x, y) && (x + y) % 2 == 0;
            const QRgb expected = flipped ? (original_.pixel(x, y) ^ 0x00FFFFFF) : original_.pixel(x, y);
            ASSERT_EQ(expected, image.pixel(x, y)) << x << "," << y;
        }
}

TEST_F(DragLineTest, SecondInvertRestoresAndMovingLinesLeaveNoTrace)
{
    ui::TDragLine line(surface_.get());
    line.Invert(QRect(10, 0, 3, 80));
    line.Invert(QRect(10, 0, 3, 80));
    EXPECT_EQ(original_, line.Image());
    // As a drag draws it: erase at the old place, draw at the new one, erase at the end.
    for (int offset : {0, 5, 6, 30, -4}) {
        line.Invert(QRect(50 + offset, 0, 3, 80));
        line.Invert(QRect(50 + offset, 0, 3, 80));
    }
    line.Invert(QRect(50, 0, 3, 80));
    line.Invert(QRect(53, 0, 3, 80)); // adjoining lines do not interfere
    line.Invert(QRect(50, 0, 3, 80));
    line.Invert(QRect(53, 0, 3, 80));
    EXPECT_EQ(original_, line.Image());
}

TEST_F(DragLineTest, OverlayShowsTheLineWhileTheDragLasts)
{
    auto line = std::make_unique<ui::TDragLine>(surface_.get());
    QWidget* overlay = line->Overlay();
    ASSERT_NE(nullptr, overlay);
    EXPECT_EQ(surface_.get(), overlay->parentWidget());
    EXPECT_EQ(surface_->rect(), overlay->geometry());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    line->Invert(QRect(20, 0, 3, 80));
    const QImage shown = surface_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(line->Image(), shown);
    EXPECT_NE(original_, shown);
    line.reset();
    EXPECT_EQ(nullptr, surface_->findChild<QWidget*>(QStringLiteral("DragLineOverlay")));
    EXPECT_EQ(original_, surface_->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(DragLineTest, SurfaceGoneFirstIsHarmless)
{
    auto line = std::make_unique<ui::TDragLine>(surface_.get());
    surface_.reset();
    line->Invert(QRect(0, 0, 3, 10));
    line.reset();
    SUCCEED();
}

} // namespace
