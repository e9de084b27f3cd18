// The scroll box: explicit ranges, the layout area at minus the scroll positions, columns stacked from
// the left with the newest first, a layout handler after every scroll, resize and insert, and the wheel.
#include "platform/vcl/scrollbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>

namespace {

class ScrollBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box_ = std::make_unique<ui::TScrollBox>();
        box_->resize(304, 204); // a 300 x 200 client inside the 2-pixel frame, before any bar shows
        box_->show();
        box_->OnConstrainedResize = [this](ui::TScrollBox* sender) {
            EXPECT_EQ(box_.get(), sender);
            ++layouts_;
        };
    }

    QWidget* Column(int width)
    {
        auto* w = new QWidget;
        w->resize(width, 10);
        box_->InsertLeft(w);
        return w;
    }

    std::unique_ptr<ui::TScrollBox> box_;
    int layouts_ = 0;
};

TEST_F(ScrollBoxTest, NoRangeNoBarsAndTheClientIsTheLayoutArea)
{
    EXPECT_EQ(2, box_->frameWidth());
    EXPECT_EQ(QSize(300, 200), box_->ClientArea()->size());
    EXPECT_EQ(0, box_->horizontalScrollBar()->maximum());
    EXPECT_EQ(0, box_->verticalScrollBar()->maximum());
    EXPECT_EQ(QRect(0, 0, 300, 200), box_->LayoutArea());
}

TEST_F(ScrollBoxTest, RangesSetTheBarsAndTheLayoutArea)
{
    box_->SetVertRange(768);
    box_->SetVertIncrement(32);
    const int clientH = box_->ClientArea()->height();
    const int clientW = box_->ClientArea()->width();
    EXPECT_EQ(768 - clientH, box_->verticalScrollBar()->maximum());
    EXPECT_EQ(32, box_->verticalScrollBar()->singleStep());
    EXPECT_EQ(QRect(0, 0, clientW, 768), box_->LayoutArea());

    box_->SetHorzRange(1000);
    box_->SetHorzPosition(100);
    box_->SetVertPosition(224);
    EXPECT_EQ(QRect(-100, -224, 1000, 768), box_->LayoutArea());
    box_->SetVertPosition(5000); // kept within range
    EXPECT_EQ(768 - box_->ClientArea()->height(), box_->VertPosition());

    box_->SetHorzRange(0);
    EXPECT_EQ(0, box_->HorzPosition());
    EXPECT_EQ(0, box_->horizontalScrollBar()->maximum());
}

TEST_F(ScrollBoxTest, ColumnsStandFromTheLeftNewestFirstAndFollowTheScroll)
{
    box_->SetVertRange(768);
    box_->SetHorzRange(600);
    QWidget* a = Column(150);
    QWidget* b = Column(100);
    EXPECT_EQ(QRect(0, 0, 100, 768), b->geometry());
    EXPECT_EQ(QRect(100, 0, 150, 768), a->geometry());
    box_->SetHorzPosition(40);
    box_->SetVertPosition(64);
    EXPECT_EQ(QRect(-40, -64, 100, 768), b->geometry());
    EXPECT_EQ(QRect(60, -64, 150, 768), a->geometry());
    // A client taller than the range gives the columns its height.
    box_->SetVertPosition(0);
    box_->resize(304, 1004);
    EXPECT_EQ(box_->ClientArea()->height(), a->height());
    EXPECT_GT(a->height(), 768);
}

TEST_F(ScrollBoxTest, HandlerHearsOfEveryLayout)
{
    box_->SetVertRange(768);
    box_->SetHorzRange(600);
    layouts_ = 0;
    Column(100);
    EXPECT_GE(layouts_, 1) << "inserted";
    layouts_ = 0;
    box_->SetVertPosition(32);
    EXPECT_GE(layouts_, 1) << "scrolled";
    layouts_ = 0;
    box_->resize(350, 250);
    EXPECT_GE(layouts_, 1) << "resized";
}

void Wheel(QWidget* target, int delta)
{
    QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST_F(ScrollBoxTest, WheelGoesToTheHandlerFirst)
{
    box_->SetVertRange(768);
    box_->SetVertIncrement(32);
    box_->SetVertPosition(100);
    int seen = 0;
    box_->OnMouseWheel = [&seen](ui::TScrollBox*, int delta, const QPoint&, bool& handled) {
        seen = delta;
        handled = delta > 0;
    };
    Wheel(box_->ClientArea(), 120);
    EXPECT_EQ(120, seen);
    EXPECT_EQ(100, box_->VertPosition()); // handled: the box does not scroll by itself
    Wheel(box_->ClientArea(), -120);
    EXPECT_EQ(-120, seen);
    EXPECT_GT(box_->VertPosition(), 100); // not handled: the box's own scrolling
}

} // namespace
