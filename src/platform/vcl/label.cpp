#include "platform/vcl/label.h"

#include "platform/vcl/canvas.h"
#include "platform/vcl/colors.h"

#include <QCache>
#include <QFont>
#include <QHashFunctions>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace ui {

namespace {

// Everything a label's picture is made of.
struct PictureKey {
    QFont font;
    QString caption;
    int width = 0;
    int height = 0;
    qreal ratio = 1;
    QRgb background = 0;
    QRgb text = 0;
    int format = 0;
    bool wrap = false;
    bool operator==(const PictureKey&) const = default;
};

size_t qHash(const PictureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.caption, key.width, key.height, key.ratio, key.background, key.text, key.format,
                      key.wrap);
}

// The pictures of labels as painted last, in KiB. A small budget, for the labels of a screenful of
// columns about twice over: enough for every repaint of what is shown, while the memory stays low.
constexpr int PictureBudgetKiB = 2048;

QCache<PictureKey, QImage>& Pictures()
{
    // Images, not pixmaps: they need no window system, so the cache may go at any time of the exit.
    static QCache<PictureKey, QImage> pictures(PictureBudgetKiB);
    return pictures;
}

} // namespace

TLabel::TLabel(QWidget* parent) : QWidget(parent) {}

QString TLabel::DisplayText(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TLabel::SetWordWrap(bool wrap)
{
    if (wrap == m_wordWrap)
        return;
    m_wordWrap = wrap;
    update();
}

void TLabel::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TLabel::SetFontColor(TColor color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    update();
}

void TLabel::SetHint(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    UpdateToolTip();
}

void TLabel::SetShowHint(bool show)
{
    if (show == m_showHint)
        return;
    m_showHint = show;
    UpdateToolTip();
}

void TLabel::UpdateToolTip()
{
    // Setting a tooltip sends an event through the application; a tile set up again often keeps its text.
    const QString tip = m_showHint ? DisplayText(m_hint) : QString();
    if (tip != toolTip())
        setToolTip(tip);
}

void TLabel::PaintOn(QPainter& painter)
{
    TCanvas canvas(painter, this);
    canvas.BrushColor = m_color;
    canvas.FillRect(rect());
    painter.save();
    painter.setFont(canvas.Font());
    painter.setPen(canvas.Color(ReadableTextColor(m_color, m_fontColor)));
    const int flags = Qt::AlignLeft | Qt::AlignTop | (m_wordWrap ? Qt::TextWordWrap : 0);
    painter.drawText(rect(), flags, DisplayText(m_caption));
    painter.restore();
}

void TLabel::paintEvent(QPaintEvent*)
{
    // Laying out and drawing the text is the dearest part of painting a column, and the same picture
    // is painted again and again: whenever the window repaints or something that covered the label
    // goes away, on every refresh of an unchanged day, for the same free/busy block in many columns.
    // Pictures are kept under everything they are made of, so a changed label never finds an old one,
    // and in the format of the surface they go to, so they are the pixels drawing there would give.
    QPainter painter(this);
    QImage::Format format = QImage::Format_RGB32;
    if (const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr) {
        if (target->devType() == QInternal::Image)
            format = static_cast<const QImage*>(target)->format();
        else if (target->devType() == QInternal::Pixmap && static_cast<const QPixmap*>(target)->hasAlphaChannel())
            format = QImage::Format_ARGB32_Premultiplied; // a grab
    }
    const qreal ratio = devicePixelRatioF();
    const PictureKey key{ScreenFont(font(), this),
                         m_caption,
                         width(),
                         height(),
                         ratio,
                         ColorToQColor(m_color, palette()).rgba(),
                         ColorToQColor(ReadableTextColor(m_color, m_fontColor), palette()).rgba(),
                         int(format),
                         m_wordWrap};
    // A see-through background (a theme's colour) is drawn as it is; an opaque picture is copied, not blended.
    if (qAlpha(key.background) != 255) {
        PaintOn(painter);
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (const QImage* kept = Pictures().object(key)) {
        painter.drawImage(0, 0, *kept);
        return;
    }
    auto picture = std::make_unique<QImage>(size() * ratio, format);
    picture->setDevicePixelRatio(ratio);
    QPainter offscreen(picture.get());
    PaintOn(offscreen);
    offscreen.end();
    painter.drawImage(0, 0, *picture);
    const auto kib = static_cast<int>(picture->sizeInBytes() / 1024) + 1;
    Pictures().insert(key, picture.release(), kib);
}

} // namespace ui
