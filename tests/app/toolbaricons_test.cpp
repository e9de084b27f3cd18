// The tool-bar pictures: seven different ones and five for the day steps, drawn at the device size asked for, greyed when disabled.
#include "app/toolbaricons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSet>

namespace {

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

long long alphaSum(const QImage& image)
{
    long long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

bool hasColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 0 && (qAbs(qRed(p) - qGreen(p)) > 24 || qAbs(qGreen(p) - qBlue(p)) > 24))
                return true;
        }
    return false;
}

TEST(ToolbarIcons, SevenDistinctPicturesSharpAtEveryRatio)
{
    const QList<QIcon> icons = ToolbarImageList();
    ASSERT_EQ(icons.size(), 7);
    QSet<QByteArray> seen;
    for (int i = 0; i < icons.size(); ++i) {
        SCOPED_TRACE(i);
        for (qreal dpr : {1.0, 1.5, 2.0, 3.0}) {
            const QPixmap pm = icons[i].pixmap(QSize(16, 16), dpr);
            // Drawn at device size, not scaled up from 16 pixels.
            EXPECT_EQ(pm.size(), (QSizeF(16, 16) * dpr).toSize());
            EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), dpr);
            const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
            const int covered = opaquePixels(image);
            // Something is drawn, and it is no full square.
            EXPECT_GT(covered, image.width() * image.height() / 8);
            EXPECT_LT(covered, image.width() * image.height());
        }
        const QImage normal = icons[i].pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage disabled =
            icons[i].pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        // Disabled: grey and fainter than the picture itself.
        EXPECT_FALSE(hasColour(disabled));
        EXPECT_LT(alphaSum(disabled), alphaSum(normal));
        seen.insert(QByteArray(reinterpret_cast<const char*>(normal.constBits()), normal.sizeInBytes()));
    }
    EXPECT_EQ(seen.size(), 7);
}

// The View menu's day steps have pictures of their own: drawn in colour, greyed when disabled, each
// different from the others and from the image list's seven; a step back mirrors a step forward.
TEST(ToolbarIcons, DayStepPicturesAreDistinctAndMirrorEachOther)
{
    QSet<QByteArray> seen;
    for (int i = 0; i < AllToolbarImageCount; ++i) {
        SCOPED_TRACE(i);
        const QImage normal = ToolbarIcon(i).pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (i >= ToolbarImageCount) {
            EXPECT_GT(opaquePixels(normal), 16 * 16 / 8);
            EXPECT_TRUE(hasColour(normal));
            const QImage disabled = ToolbarIcon(i).pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_FALSE(hasColour(disabled));
        }
        seen.insert(QByteArray(reinterpret_cast<const char*>(normal.constBits()), normal.sizeInBytes()));
    }
    EXPECT_EQ(seen.size(), AllToolbarImageCount);
    EXPECT_EQ(ToolbarImageList().size(), ToolbarImageCount);

    const std::pair<int, int> mirrored[] = {{imgPreviousDay, imgNextDay}, {imgPreviousWeek, imgNextWeek}};
    for (const auto& [back, forward] : mirrored) {
        const QImage b = ToolbarIcon(back).pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage f = ToolbarIcon(forward).pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_NEAR(opaquePixels(b), opaquePixels(f), 6) << back;
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                differing += qAbs(qAlpha(b.pixel(31 - x, y)) - qAlpha(f.pixel(x, y))) > 64;
        EXPECT_LT(differing, 12) << back;
    }
}

} // namespace
