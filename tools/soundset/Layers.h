// Velocity layers that repeat one another: the same recording laid on the same keys at other
// levels or filters, which a converter may keep once to spare memory.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace soundset {

/// Velocity layers whose regions have the same shape (the same keys and samples) collapse into the
/// layer holding `velocity` (or the nearest), spread over their joined range, unless that range
/// would reach into a layer of another shape. R has velocityLow and velocityHigh; shapeOf(region)
/// gives a value comparable with <, its keys and samples.
template <class R, class ShapeOf>
std::vector<R> collapseVelocityLayers(const std::vector<R>& regions, int velocity, ShapeOf shapeOf)
{
    using Range = std::pair<int, int>;
    using Shape = std::vector<decltype(shapeOf(regions.front()))>;
    std::vector<Range> ranges;
    std::map<Range, Shape> shapes;
    for (const R& region : regions) {
        const Range range{region.velocityLow, region.velocityHigh};
        if (!shapes.count(range))
            ranges.push_back(range);
        shapes[range].push_back(shapeOf(region));
    }
    if (ranges.size() < 2)
        return regions;
    for (auto& entry : shapes)
        std::sort(entry.second.begin(), entry.second.end());

    // Layers of one shape become one, unless their joined range would reach into another shape's.
    std::map<Range, Range> keptAs;  // kept layer -> the velocity range it now spans
    std::set<Range> done;
    for (const Range& range : ranges) {
        if (done.count(range))
            continue;
        std::vector<Range> alike;
        for (const Range& other : ranges)
            if (shapes[other] == shapes[range])
                alike.push_back(other);
        Range span{128, -1};
        for (const Range& member : alike)
            span = {std::min(span.first, member.first), std::max(span.second, member.second)};
        bool clear = true;
        for (const Range& other : ranges)
            if (shapes[other] != shapes[range] && other.first <= span.second && other.second >= span.first)
                clear = false;
        for (const Range& member : alike)
            done.insert(member);
        if (!clear || alike.size() == 1) {
            for (const Range& member : alike)
                keptAs[member] = member;
            continue;
        }
        Range chosen = alike.front();
        int distance = 1000;
        for (const Range& member : alike) {
            const int away = velocity < member.first ? member.first - velocity
                             : velocity > member.second ? velocity - member.second
                                                        : 0;
            if (away < distance)
                distance = away, chosen = member;
        }
        keptAs[chosen] = span;
    }
    std::vector<R> out;
    for (const R& region : regions) {
        const auto kept = keptAs.find({region.velocityLow, region.velocityHigh});
        if (kept == keptAs.end())
            continue;
        R copy = region;
        copy.velocityLow = kept->second.first;
        copy.velocityHigh = kept->second.second;
        out.push_back(copy);
    }
    return out;
}

}  // namespace soundset
