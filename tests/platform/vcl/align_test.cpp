// Align and anchors: left-aligned controls stack with the newest first, right and client alignment,
// anchored controls keep their distances, and all of it also while nothing is shown.
#include "platform/vcl/align.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QWidget>

#include <memory>
#include <vector>

namespace {

QWidget* Child(QWidget* parent, const QRect& bounds)
{
    auto* w = new QWidget(parent);
    w->setGeometry(bounds);
    return w;
}

class AlignTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        parent_ = std::make_unique<QWidget>();
        parent_->resize(400, 300);
        if (GetParam()) // shown: Qt delivers resize events at once; hidden: it holds them back
            parent_->show();
    }
    std::unique_ptr<QWidget> parent_;
};

TEST_P(AlignTest, LeftAlignedControlsStackNewestFirst)
{
    QWidget* a = Child(parent_.get(), QRect(0, 0, 100, 10));
    ui::SetAlign(a, ui::alLeft);
    QWidget* b = Child(parent_.get(), QRect(0, 0, 60, 10));
    ui::SetAlign(b, ui::alLeft);
    QWidget* c = Child(parent_.get(), QRect(0, 0, 30, 10));
    ui::SetAlign(c, ui::alLeft);
    EXPECT_EQ(QRect(0, 0, 30, 300), c->geometry());
    EXPECT_EQ(QRect(30, 0, 60, 300), b->geometry());
    EXPECT_EQ(QRect(90, 0, 100, 300), a->geometry());
    EXPECT_EQ(ui::alLeft, ui::Align(b));

    ui::SetWidth(c, 50); // a wider control pushes the ones after it
    EXPECT_EQ(50, b->x());
    EXPECT_EQ(110, a->x());
    delete b; // and a control that goes closes the gap
    EXPECT_EQ(50, a->x());
    ui::SetBounds(parent_.get(), QRect(0, 0, 400, 500));
    EXPECT_EQ(500, a->height());
}

TEST_P(AlignTest, RightAndClientShareWhatIsLeft)
{
    QWidget* left = Child(parent_.get(), QRect(0, 0, 100, 10));
    ui::SetAlign(left, ui::alLeft);
    QWidget* right = Child(parent_.get(), QRect(0, 0, 3, 10));
    ui::SetAlign(right, ui::alRight);
    QWidget* client = Child(parent_.get(), QRect(0, 0, 1, 1));
    ui::SetAlign(client, ui::alClient);
    EXPECT_EQ(QRect(397, 0, 3, 300), right->geometry());
    EXPECT_EQ(QRect(100, 0, 297, 300), client->geometry());
    ui::SetBounds(parent_.get(), QRect(0, 0, 250, 120));
    EXPECT_EQ(QRect(247, 0, 3, 120), right->geometry());
    EXPECT_EQ(QRect(100, 0, 147, 120), client->geometry());
}

TEST_P(AlignTest, AlignAreaAndHandler)
{
    int aligned = 0;
    ui::SetAlignArea(parent_.get(), [] { return QRect(-20, -30, 500, 800); });
    ui::SetOnAligned(parent_.get(), [&aligned] { ++aligned; });
    QWidget* a = Child(parent_.get(), QRect(0, 0, 100, 10));
    ui::SetAlign(a, ui::alLeft);
    EXPECT_EQ(QRect(-20, -30, 100, 800), a->geometry());
    EXPECT_GE(aligned, 1);
    const int before = aligned;
    ui::Realign(parent_.get());
    EXPECT_EQ(before + 1, aligned);
}

struct AnchorCase {
    const char* name;
    ui::TAnchors anchors;
    QRect after; // child at (10, 20, 100, 50) in 400 x 300, parent grown to 450 x 330
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

class AnchorTest : public ::testing::TestWithParam<std::tuple<AnchorCase, bool>> {};

TEST_P(AnchorTest, DistancesToAnchoredEdgesStay)
{
    const auto& [c, shown] = GetParam();
    QWidget parent;
    parent.resize(400, 300);
    if (shown)
        parent.show();
    QWidget* child = Child(&parent, QRect(10, 20, 100, 50));
    ui::SetAnchors(child, c.anchors);
    ui::SetBounds(&parent, QRect(0, 0, 450, 330));
    EXPECT_EQ(c.after, child->geometry());
    ui::SetBounds(&parent, QRect(0, 0, 400, 300));
    EXPECT_EQ(QRect(10, 20, 100, 50), child->geometry());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnchorTest,
    ::testing::Combine(::testing::Values(AnchorCase{"LeftTop", ui::akLeft | ui::akTop, QRect(10, 20, 100, 50)},
                                         AnchorCase{"LeftTopRight", ui::akLeft | ui::akTop | ui::akRight,
                                                    QRect(10, 20, 150, 50)},
                                         AnchorCase{"RightOnly", ui::akTop | ui::akRight, QRect(60, 20, 100, 50)},
                                         AnchorCase{"AllFour", ui::akLeft | ui::akTop | ui::akRight | ui::akBottom,
                                                    QRect(10, 20, 150, 80)},
                                         AnchorCase{"Bottom", ui::akLeft | ui::akBottom, QRect(10, 50, 100, 50)}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<AnchorCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Shown" : "_Hidden");
    });

TEST(Anchors, ShrinkBelowZeroAndBackKeepsTheDistance)
{
    QWidget parent;
    parent.resize(100, 100);
    QWidget* child = Child(&parent, QRect(50, 0, 30, 10));
    ui::SetAnchors(child, ui::akLeft | ui::akTop | ui::akRight);
    ui::SetBounds(&parent, QRect(0, 0, 40, 100));
    EXPECT_EQ(0, child->width());
    ui::SetBounds(&parent, QRect(0, 0, 100, 100));
    EXPECT_EQ(30, child->width());
}

TEST(Anchors, ChildMovedByCodeKeepsItsNewDistance)
{
    QWidget parent;
    parent.resize(200, 100);
    QWidget* child = Child(&parent, QRect(0, 0, 180, 10));
    ui::SetAnchors(child, ui::akLeft | ui::akTop | ui::akRight);
    ui::SetBounds(child, QRect(0, 40, 150, 20)); // now 50 from the right edge
    ui::SetBounds(&parent, QRect(0, 0, 300, 100));
    EXPECT_EQ(QRect(0, 40, 250, 20), child->geometry());
}

TEST(Anchors, ParentResizedByQtWhileShownFollowsThroughItsResizeEvent)
{
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    QWidget* child = Child(&parent, QRect(0, 0, 180, 10));
    ui::SetAnchors(child, ui::akLeft | ui::akTop | ui::akRight);
    parent.resize(260, 100); // plain Qt call, no Realign
    EXPECT_EQ(240, child->width());
}

// A column takes thousands of anchored tiles one by one; each must not lay out all those before it.
TEST_P(AlignTest, AnchoringManyChildrenTakesNoLayoutPassEach)
{
    int passes = 0;
    ui::SetOnAligned(parent_.get(), [&passes] { ++passes; });
    std::vector<QWidget*> children;
    for (int i = 0; i < 500; ++i) {
        children.push_back(Child(parent_.get(), QRect(i % 50, i, 380 - i % 50, 10)));
        ui::SetAnchors(children.back(), ui::akLeft | ui::akTop | ui::akRight);
    }
    EXPECT_LE(passes, 1);

    // Anchoring again replaces the first record, a child that goes leaves the others in place, and one
    // resize lays all of them out.
    ui::SetBounds(children[7], QRect(7, 7, 300, 10)); // 93 from the right edge
    ui::SetAnchors(children[7], ui::akTop | ui::akRight);
    delete children[3];
    children[3] = nullptr;
    passes = 0;
    ui::SetBounds(parent_.get(), QRect(0, 0, 460, 300));
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 2); // the resize event of a shown parent, and SetBounds itself
    for (int i = 0; i < 500; ++i) {
        if (i == 3 || i == 7)
            continue;
        EXPECT_EQ(QRect(i % 50, i, 440 - i % 50, 10), children[i]->geometry()) << i;
    }
    EXPECT_EQ(QRect(67, 7, 300, 10), children[7]->geometry());
}

INSTANTIATE_TEST_SUITE_P(ShownOrHidden, AlignTest, ::testing::Bool());

} // namespace
