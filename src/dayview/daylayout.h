#pragma once
// Where the pieces of the day view go, in pixels, worked out without a widget: the tiles on a column,
// the label in a tile, the "+N more" tile, the fixed strips around the columns and how wide the column
// area scrolls. The widgets apply these numbers and paint; the hour grid itself is in daygrid.h.
#include "dayview/daygrid.h"
#include "platform/core/datetime.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace daylayout {

// The hour scale at the left: two-digit hour labels in a 14 point font and the small mark beside them.
inline constexpr int ScaleWidth = 50;
// The caption strip across the top: one line of the person's name with room above and below.
inline constexpr int CaptionHeight = 25;
// The caption strip stops this much short of the column area's right end, so a caption is not drawn
// above the vertical scroll bar.
inline constexpr int CaptionRightGap = 20;
// The drag handle at the right end of a caption: a two-pixel ridge and one pixel to grab beside it.
inline constexpr int SplitterWidth = 3;

// A tile leaves this much of its column free at the right: the sunken edge and a strip to click the
// column itself. It stays when the column is resized.
inline constexpr int TileRightMargin = 20;
// The busy-status strip at the left edge of a tile (and the white band left of a column's grid).
inline constexpr int StatusStripWidth = 6;
// The tile's label starts past the status strip and one pixel of gap, below the top frame line.
inline constexpr int LabelLeft = StatusStripWidth + 2; // 8
inline constexpr int LabelTop = 1;
// The label leaves the frame free on both sides: 8 at the left, 1 at the right, 1 at top and bottom.
inline constexpr int LabelWidthInset = LabelLeft + 1; // 9
inline constexpr int LabelHeightInset = 2 * LabelTop;

// The hour scale's own height: the closing line at the end of the day sits on one more row.
inline constexpr int ScaleHeight = daygrid::DayHeight + 1;

// The hour scale's drawing. Hour lines leave three pixels free at either end of the scale (a line
// stops short of its end point), so the scale reads as a ruler apart from the columns; the half-hour
// ticks are short, under the small mark only, so that the hours stand out.
inline constexpr int ScaleLineLeft = 3;
inline constexpr int ScaleLineRight = ScaleWidth - 3; // 47
inline constexpr int ScaleTickLeft = 30;
// The hour in a large font, the mark beside it in a small one, both just below their hour line.
inline constexpr int ScaleHourFontSize = 14;
inline constexpr int ScaleMarkFontSize = 8;
inline constexpr int ScaleHourLeft = 6;
inline constexpr int ScaleHourBelowLine = 4;
// The mark stands right after the two large digits, at nearly their height.
inline constexpr int ScaleMarkLeft = 29;
inline constexpr int ScaleMarkBelowLine = ScaleHourBelowLine - 1; // 3

// Width of a tile on a column of the given width.
constexpr int TileWidth(int columnWidth) { return columnWidth - TileRightMargin; }

// The label's box inside a tile of the given size, never negative.
struct Box {
    int left, top, width, height;
    friend constexpr bool operator==(const Box&, const Box&) = default;
};
constexpr Box TileLabelBox(int tileWidth, int tileHeight)
{
    return {LabelLeft, LabelTop, std::max(0, tileWidth - LabelWidthInset), std::max(0, tileHeight - LabelHeightInset)};
}

// Where an appointment's tile goes on the shown day, and which of its ends are shown with their date:
// those at or beyond the day's edges, where the tile is cut.
struct TilePlacement {
    int top = 0;
    int height = 0;
    bool allDay = false;
    bool startWithDate = false;
    bool endWithDate = false;
    friend constexpr bool operator==(const TilePlacement&, const TilePlacement&) = default;
};

// An all-day event, or one that covers the whole shown day and more on both sides, takes all-day row
// allDayIndex. Any other is cut at the day's edges. Its height is the pixel value of the span shown,
// not the difference of two rounded positions, and never negative. Only day's date counts.
inline TilePlacement PlaceTile(TDateTime start, TDateTime end, TDateTime day, bool allDay, int allDayIndex)
{
    using namespace daygrid;
    const TDateTime dayStart = DateOf(day);
    const TDateTime dayEnd = dayStart + 1;
    TilePlacement p;
    if (allDay || (start < dayStart && end > dayEnd)) {
        p.allDay = true;
        p.top = AllDayRowTop(allDayIndex);
        p.height = AllDayRowHeight;
        return p;
    }
    p.startWithDate = start <= dayStart;
    p.top = p.startWithDate ? 0 : TimePixels(start);
    p.endWithDate = end >= dayEnd;
    p.height = p.endWithDate ? DayHeight - p.top : TimePixels(end - std::max(start, dayStart));
    p.height = std::max(0, p.height);
    return p;
}

// The "+N more" tile is one half-hour row high and stays within the day.
inline constexpr int MoreTileHeight = daygrid::HalfHourHeight;
constexpr int MoreTileTop(int top) { return std::clamp(top, 0, daygrid::DayHeight - MoreTileHeight); }

// Where the first appointment without a tile begins: all-day ones and those not starting on the shown
// day at the top of the day.
inline int HiddenStartTop(TDateTime start, TDateTime day, bool allDay)
{
    const TDateTime dayStart = DateOf(day);
    const bool fromTop = allDay || start <= dayStart || start >= dayStart + 1;
    return fromTop ? 0 : daygrid::TimePixels(start);
}

// How far the caption strip and the column area reach: the columns' total width and the spare room
// after them, one column's first width while columns are added or dragged, none while they are removed.
constexpr int ColumnExtent(int columnsWidth, int spareWidth) { return columnsWidth + spareWidth; }

// ---- Side by side: overlapping tiles of one column share its width ----------------------------------

// A tile's vertical extent on the day grid.
struct Span {
    int top = 0;
    int height = 0;
};

// A tile's lane and how many lanes its cluster of overlapping tiles needs.
struct Lane {
    int lane = 0;
    int lanes = 1;
    friend constexpr bool operator==(const Lane&, const Lane&) = default;
};

// The day views' usual arrangement: tiles that overlap, directly or through others, form a cluster;
// taken by start (the longer first on a tie), each goes into the first lane free at its start, and all
// tiles of a cluster share the number of lanes it needed. A tile of no height still takes one pixel
// row, so an appointment shorter than a quarter hour is not drawn on top of its neighbour. The result
// is in the order of spans.
std::vector<Lane> AssignLanes(const std::vector<Span>& spans);

// Left edge and width of lane `lane` of `lanes` in the tile area of a column: the tile width split in
// equal parts, rounding spread so that the lanes meet without gaps. One lane is the full tile width.
Box LaneBox(int columnWidth, int lane, int lanes, int top, int height);

// With Side by side, a free/busy block of a person whose appointments were read is drawn as a strip
// in the white band at the column's left edge instead of as a full tile.
constexpr Box FreeBusyStripBox(int top, int height) { return {0, top, StatusStripWidth, height}; }

// ---- The current time --------------------------------------------------------------------------------

// The now line is two pixels high, drawn on the columns' grid below the tiles.
inline constexpr int NowLineThickness = 2;

// Where the line for `now` goes on the column of the shown day: to the minute, not rounded to the
// quarter hour as tiles are; none when the shown day is not today.
std::optional<int> NowLineTop(TDateTime now, TDateTime shownDay);

// Milliseconds until the next whole minute after `now`, when the line has to move again (at least 1).
int MsecToNextMinute(TDateTime now);

// ---- All-day events at the top -------------------------------------------------------------------------

// With the all-day band on, all-day rows sit in a band between the captions and the scrolling columns;
// it is as high as the rows the fullest column needs.
constexpr int AllDayBandHeight(int rows) { return std::max(0, rows) * daygrid::AllDayRowHeight; }
constexpr int AllDayBandRowTop(int row) { return row * daygrid::AllDayRowHeight; }

} // namespace daylayout
