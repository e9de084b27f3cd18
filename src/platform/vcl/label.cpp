#include "platform/vcl/label.h"

#include "platform/vcl/canvas.h"
#include "platform/vcl/colors.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

namespace ui {

TLabel::TLabel(QWidget* parent) : QWidget(parent) {}

TLabel::~TLabel() { QPixmapCache::remove(m_picture); }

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
    Changed();
}

void TLabel::SetWordWrap(bool wrap)
{
    if (wrap == m_wordWrap)
        return;
    m_wordWrap = wrap;
    Changed();
}

void TLabel::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    Changed();
}

void TLabel::SetFontColor(TColor color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    Changed();
}

void TLabel::Changed()
{
    QPixmapCache::remove(m_picture);
    m_picture = QPixmapCache::Key();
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
    // Laying out and drawing the text is the dearest part of painting a column, and a label is painted
    // again unchanged whenever the window repaints or something that covered it goes away: the
    // picture of the last paint is drawn again until the label changes.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    if (!QPixmapCache::find(m_picture, &picture) || picture.devicePixelRatio() != ratio
        || picture.deviceIndependentSize().toSize() != size()) {
        picture = QPixmap(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        QPainter offscreen(&picture);
        PaintOn(offscreen);
        offscreen.end();
        QPixmapCache::remove(m_picture);
        m_picture = QPixmapCache::insert(picture);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void TLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPixmapCache::remove(m_picture);
    m_picture = QPixmapCache::Key();
}

void TLabel::changeEvent(QEvent* event)
{
    // The font and the palette's colours are part of the picture.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        Changed();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

} // namespace ui
