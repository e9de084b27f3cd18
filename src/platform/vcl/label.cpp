#include "platform/vcl/label.h"

#include "platform/vcl/canvas.h"
#include "platform/vcl/colors.h"

namespace ui {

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
    m_caption = caption;
    update();
}

void TLabel::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    update();
}

void TLabel::SetColor(TColor color)
{
    m_color = color;
    update();
}

void TLabel::SetFontColor(TColor color)
{
    m_fontColor = color;
    update();
}

void TLabel::SetHint(const QString& hint)
{
    m_hint = hint;
    UpdateToolTip();
}

void TLabel::SetShowHint(bool show)
{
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
    QPainter painter(this);
    PaintOn(painter);
}

} // namespace ui
