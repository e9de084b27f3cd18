// Painting a control tree with the controls' own code: children at their places, clipped to their own
// and their parents' rectangles, hidden ones left out; plain panels and labels.
#include "platform/vcl/canvas.h"
#include "platform/vcl/label.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/paintto.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Paints at the widget's own size with its top left corner at the image's origin, so pixel
// coordinates in the tests are the widget's coordinates. The widget need not be shown: the roots
// and the label rendered here never are.
QImage Render(QWidget* w)
{
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ui::PaintTo(w, painter, QPoint(0, 0));
    return image;
}

// The parent owns the new panel, so callers may drop the pointer. Geometry is relative to that
// parent.
ui::TPanel* Panel(QWidget* parent, const QRect& r, TColor color)
{
    auto* p = new ui::TPanel(parent);
    p->setGeometry(r);
    p->SetColor(color);
    p->show();
    return p;
}

TEST(PaintTo, ChildrenAtTheirPlacesClippedToTheirParents)
{
    ui::TPanel root;
    root.resize(100, 100);
    root.SetColor(clSilver);
    ui::TPanel* inner = Panel(&root, QRect(10, 10, 40, 40), clBlue);
    Panel(inner, QRect(30, 30, 40, 40), clRed); // sticks out of inner
    // Panel has already shown it, so this hide() is an explicit one, and the silver of root must
    // show through at (75, 75).
    ui::TPanel* hidden = Panel(&root, QRect(60, 60, 30, 30), clAqua);
    hidden->hide();
    auto* plain = new QWidget(&root); // draws nothing itself, but its children are painted
    plain->setGeometry(60, 0, 40, 40);
    Panel(plain, QRect(5, 5, 10, 10), clPurple);

    // The red panel starts at (40, 40) in root coordinates and would reach (79, 79), but the blue
    // one ends at (49, 49): (45, 45) is red and (55, 55) is root's silver again. The purple panel
    // covers (65, 5) to (74, 14), so (62, 2) lies in the plain widget and shows root through it.
    const QImage image = Render(&root);
    EXPECT_EQ(qRgb(192, 192, 192), image.pixel(5, 5));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(20, 20));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(45, 45));
    EXPECT_EQ(qRgb(192, 192, 192), image.pixel(55, 55)) << "clipped to the inner panel";
    EXPECT_EQ(qRgb(192, 192, 192), image.pixel(75, 75)) << "hidden";
    EXPECT_EQ(qRgb(128, 0, 128), image.pixel(70, 10));
    EXPECT_EQ(qRgb(192, 192, 192), image.pixel(62, 2));
}

TEST(PaintTo, ScreenAndPaintToAgree)
{
    ui::TPanel root;
    root.resize(80, 60);
    Panel(&root, QRect(10, 10, 30, 20), clPurple);
    auto* label = new ui::TLabel(&root);
    label->setGeometry(40, 30, 35, 25);
    label->SetColor(clWhite);
    label->SetCaption(QStringLiteral("Ab"));
    label->show();
    // grab() goes through Qt's own painting and serves as the reference for PaintTo. It is
    // converted to Render's format first because QImage compares images of different formats as
    // unequal.
    const QImage screen = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Render(&root), screen);
}

TEST(Label, WrapsAtWordsAndBreaksLinesAtCrLf)
{
    // A CR LF pair gives one line break, not two, and a lone CR gives one as well.
    EXPECT_EQ(QStringLiteral("a\nb\nc"), ui::TLabel::DisplayText(QStringLiteral("a\r\nb\rc")));
    ui::TLabel label;
    label.resize(60, 80);
    label.SetColor(clWhite);
    label.SetCaption(QStringLiteral("word word word word word"));
    // Counts the rows that hold at least one dark pixel; the break leaves a row at its first one.
    // The count grows with the number of text lines, without knowing the font's height.
    auto inkedRows = [&label] {
        const QImage image = Render(&label);
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 100) {
                    ++rows;
                    break;
                }
        return rows;
    };
    const int oneLine = inkedRows();
    label.SetWordWrap(true);
    const int wrapped = inkedRows();
    // Two lines of the same word would ink about twice the rows of one, so more than double means
    // the text took at least three lines.
    EXPECT_GT(wrapped, oneLine * 2);
}

TEST(Label, HintShowsAsTooltipWhileShowHintIsOn)
{
    ui::TLabel label;
    label.SetHint(QStringLiteral("line 1\r\nline 2"));
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.SetShowHint(true);
    // The tooltip has plain line feeds while Hint() gives back the text as it was set, so the
    // conversion must not be written back into the stored hint.
    EXPECT_EQ(QStringLiteral("line 1\nline 2"), label.toolTip());
    EXPECT_EQ(QStringLiteral("line 1\r\nline 2"), label.Hint());
}

} // namespace
