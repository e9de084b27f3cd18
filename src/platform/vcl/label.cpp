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
    caption_ = caption;
    update();
}

void TLabel::SetWordWrap(bool wrap)
{
    wordWrap_ = wrap;
    update();
}

void TLabel::SetColor(TColor color)
{
    color_ = color;
    update();
}

void TLabel::SetFontColor(TColor color)
{
    fontColor_ = color;
    update();
}

void TLabel::SetHint(const QString& hint)
{
    hint_ = hint;
    UpdateToolTip();
}

void TLabel::SetShowHint(bool show)
{
    showHint_ = show;
    UpdateToolTip();
}

void TLabel::UpdateToolTip() { setToolTip(showHint_ ? DisplayText(hint_) : QString()); }

void TLabel::PaintOn(QPainter& painter)
{
    TCanvas canvas(painter, this);
    canvas.BrushColor = color_;
    canvas.FillRect(rect());
    painter.save();
    painter.setFont(canvas.Font());
    painter.setPen(canvas.Color(ReadableTextColor(color_, fontColor_)));
    const int flags = Qt::AlignLeft | Qt::AlignTop | (wordWrap_ ? Qt::TextWordWrap : 0);
    painter.drawText(rect(), flags, DisplayText(caption_));
    painter.restore();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}

} // namespace ui
