// Open figures of stroked paths, which libemf2svg would close, rewritten as open records.
#include "EmfOpenPaths.h"

#include "EmfRecords.h"

#include <algorithm>

namespace regionlab::detail::emf {

// Reads the whole path into figures first and writes only after every check has passed, so a false
// return leaves out, added and next untouched and the caller goes on to copy the records as they
// stand. Each figure gathers its points in runs of lines or curves and remembers the byte range of
// its own records. Open figures are then written from their runs, closed ones by copying that
// range. On success next lies just past the stroke, where the caller must resume.
bool AppendOpenStroke(const std::uint8_t* d, std::size_t begin, std::size_t end,
                      std::vector<char>& out, std::uint32_t& added, std::size_t& next) {
    constexpr std::uint32_t PolyBezier = 2, PolyLine = 4, PolyBezierTo = 5, PolyLineTo = 6,
                            MoveToEx = 27, LineTo = 54, BeginPath = 59, EndPath = 60,
                            CloseFigure = 61, StrokePath = 64, PolyBezierTo16 = 88,
                            PolyLineTo16 = 89;
    struct Point {
        std::int32_t x, y;
    };
    struct Run {
        bool bezier;
        std::vector<Point> points; // after the one it starts from
    };
    struct Figure {
        Point start{};
        std::vector<Run> runs;
        bool closed = false;
        // Offsets into d, to excluded; a move or the end of the path sets to.
        std::size_t from = 0, to = 0; // its records
    };
    std::vector<Figure> figures;
    std::size_t p = begin + Le32(d + begin + 4), records = 1;
    Point at{};
    const auto add = [&](bool bezier, Point point) {
        if (figures.empty())
            figures.push_back({at, {}, false, p, p});
        Figure& f = figures.back();
        // Neighbouring segments of one kind share a run, so three line records in a row become one
        // polyline.
        if (f.runs.empty() || f.runs.back().bezier != bezier)
            f.runs.push_back({bezier, {}});
        f.runs.back().points.push_back(point);
    };
    for (bool ended = false; !ended; ++records) {
        if (p >= end || records > 100000)
            return false;
        const std::uint32_t type = Le32(d + p), size = Le32(d + p + 4);
        const auto point32 = [&](std::size_t q) { return Point{LeS32(d + q), LeS32(d + q + 4)}; };
        const auto point16 = [&](std::size_t q) {
            return Point{std::int16_t(Le16(d + q)), std::int16_t(Le16(d + q + 2))};
        };
        if (type == MoveToEx && size >= 16) {
            at = point32(p + 8);
            if (!figures.empty())
                figures.back().to = p;
            figures.push_back({at, {}, false, p, p});
        } else if (type == LineTo && size >= 16) {
            add(false, at = point32(p + 8));
        } else if ((type == PolyLineTo || type == PolyBezierTo || type == PolyLineTo16 ||
                    type == PolyBezierTo16) &&
                   size >= 28) {
            const bool wide = type == PolyLineTo || type == PolyBezierTo;
            const std::uint32_t count = Le32(d + p + 24);
            // Dividing the room after the 28 fixed bytes, rather than multiplying count, keeps a
            // huge count from overflowing past this check.
            if (count > (size - 28) / (wide ? 8 : 4))
                return false;
            for (std::uint32_t i = 0; i < count; ++i)
                add(type == PolyBezierTo || type == PolyBezierTo16,
                    at = wide ? point32(p + 28 + 8 * i) : point16(p + 28 + 4 * i));
        } else if (type == CloseFigure && !figures.empty()) {
            figures.back().closed = true;
            // Closing a figure puts the current position back at its start.
            at = figures.back().start;
        } else if (type == EndPath) {
            if (!figures.empty())
                figures.back().to = p;
            ended = true;
        } else {
            return false;
        }
        p += size;
    }
    if (p >= end || Le32(d + p) != StrokePath || Le32(d + p + 4) < 24)
        return false;
    const std::size_t stroke = p;
    // Also true of a path without figures, which is left to the ordinary copy as well.
    if (std::all_of(figures.begin(), figures.end(), [](const Figure& f) { return f.closed; }))
        return false;
    // a Bézier run is whole curves of three points
    for (const Figure& f : figures)
        for (const Run& r : f.runs)
            if (r.bezier && r.points.size() % 3 != 0)
                return false;

    std::uint32_t written = 0;
    for (const Figure& f : figures) {
        if (f.closed) {
            AppendRecord(out, {BeginPath, 8});
            if (Le32(d + f.from) != MoveToEx)
                AppendRecord(out,
                             {MoveToEx, 16, std::uint32_t(f.start.x), std::uint32_t(f.start.y)});
            out.insert(out.end(), d + f.from, d + f.to);
            AppendRecord(out, {EndPath, 8});
            AppendRecord(out, {StrokePath, 24, Le32(d + stroke + 8), Le32(d + stroke + 12),
                               Le32(d + stroke + 16), Le32(d + stroke + 20)});
            written += 4;
            continue;
        }
        Point from = f.start;
        for (const Run& r : f.runs) {
            // The starting point is written too: a run of two line points gives count 3 and a size
            // of 28 + 24 = 52 bytes, which covers the points appended below.
            const std::uint32_t count = std::uint32_t(r.points.size()) + 1;
            AppendRecord(out, {r.bezier ? PolyBezier : PolyLine, 28 + 8 * count, 0, 0, 0xFFFFFFFF,
                               0xFFFFFFFF, count, std::uint32_t(from.x), std::uint32_t(from.y)});
            for (const Point& q : r.points)
                AppendRecord(out, {std::uint32_t(q.x), std::uint32_t(q.y)});
            from = r.points.back();
            ++written;
        }
    }
    // Polyline and polybezier records do not move the current position, so it is set to the path's
    // last point for later records that draw from it.
    AppendRecord(out, {MoveToEx, 16, std::uint32_t(at.x), std::uint32_t(at.y)});
    // For one open line, five records (begin, move, line, end, stroke) become two, so added
    // changes by 1 + 1 - 5 = -3, by unsigned wraparound.
    added += written + 1 - std::uint32_t(records + 1); // the path's records and its stroke
    next = stroke + Le32(d + stroke + 4);
    return true;
}

} // namespace regionlab::detail::emf
