#pragma once
// A text label in the manner of the VCL's: the caption drawn from the top-left corner, optionally wrapped
// at word boundaries to the label's width, on an opaque background in the label's colour, in a text colour readable on it; what does
// not fit is cut off at the label's edges. The hint is shown as a tooltip when ShowHint is on.
#include "platform/vcl/paintto.h"
#include "platform/vcl/vcltypes.h"

#include <QString>
#include <QWidget>

namespace ui {

class TLabel : public QWidget, public TPaintable {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool wrap);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    // The text colour; the desktop's window text unless set. On a fixed background colour a system
    // text colour gives way to a fixed one that can be read on it (ReadableTextColor).
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);

    // The caption as it is drawn: a CR LF pair (or a lone CR) starts a new line.
    static QString DisplayText(const QString& text);

    void PaintOn(QPainter& painter) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateToolTip();

    QString m_caption;
    QString m_hint;
    bool m_wordWrap = false;
    bool m_showHint = false;
    TColor m_color = clBtnFace;
    TColor m_fontColor = 0x80000008; // the system's window text
};

} // namespace ui
