/*
 * Works out side-by-side lanes for overlapping tiles, the box of each lane, and where and when the
 * current-time line moves. A Lane from AssignLanes supplies the lane and lane count that LaneBox
 * turns into pixels.
 */
#include "dayview/daylayout.h"

#include <cmath>
#include <numeric>

namespace daylayout {

std::vector<Lane> AssignLanes(const std::vector<Span>& spans)
{
    std::vector<Lane> result(spans.size());
    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto bottom = [&spans](std::size_t i) { return spans[i].top + std::max(1, spans[i].height); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (spans[a].top != spans[b].top)
            return spans[a].top < spans[b].top;
        return bottom(a) > bottom(b);
    });

    std::vector<int> laneBottoms; // per lane of the open cluster: where its last tile ends
    std::vector<std::size_t> cluster;
    int clusterBottom = 0;
    // The lane count is known only once a cluster is complete, so it is written back to all its
    // tiles here.
    const auto closeCluster = [&] {
        const int lanes = static_cast<int>(laneBottoms.size());
        for (std::size_t i : cluster)
            result[i].lanes = lanes;
        cluster.clear();
        laneBottoms.clear();
    };
    for (std::size_t i : order) {
        const int top = spans[i].top;
        // Tiles that merely touch do not overlap. With spans 0-32, 16-48 and 32-64, the third
        // starts above the cluster's bottom of 48 and stays in it, but reuses lane 0, so all three
        // get two lanes.
        if (!cluster.empty() && top >= clusterBottom)
            closeCluster();
        int lane = 0;
        while (lane < static_cast<int>(laneBottoms.size()) && laneBottoms[lane] > top)
            ++lane;
        if (lane == static_cast<int>(laneBottoms.size()))
            laneBottoms.push_back(bottom(i));
        else
            laneBottoms[lane] = bottom(i);
        result[i].lane = lane;
        clusterBottom = cluster.empty() ? bottom(i) : std::max(clusterBottom, bottom(i));
        cluster.push_back(i);
    }
    // The last cluster is still open after the loop; without this its tiles would keep a count of
    // 1.
    closeCluster();
    return result;
}

Box LaneBox(int columnWidth, int lane, int lanes, int top, int height)
{
    const int area = std::max(0, TileWidth(columnWidth));
    const int n = std::max(1, lanes);
    const int k = std::clamp(lane, 0, n - 1);
    // Multiplying before dividing makes each right edge the next left edge: an area of 100 in
    // three lanes gives widths 33, 33 and 34.
    const int left = area * k / n;
    const int right = area * (k + 1) / n;
    return {left, top, right - left, height};
}

std::optional<int> NowLineTop(TDateTime now, TDateTime shownDay)
{
    if (DateOf(now) != DateOf(shownDay))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(now, hour, minute, second, msec);
    // 10:50 gives 320 + 26 = 346, where a tile would start at 344.
    return hour * daygrid::HourHeight + minute * daygrid::HourHeight / 60;
}

int MsecToNextMinute(TDateTime now)
{
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(now, hour, minute, second, msec);
    return std::max(1, 60000 - (second * 1000 + msec));
}

} // namespace daylayout
