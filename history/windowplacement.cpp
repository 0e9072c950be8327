#include "windowplacement.h"

#include <algorithm>
#include <limits>

namespace history {

namespace {

// Positions tried when nothing fits beside: this many steps across and down the screen.
constexpr int PlacementSteps = 24;

qint64 Area(const QRect& rect) { return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height(); }

qint64 Covered(const QRect& window, const QList<QRect>& rects)
{
    qint64 covered = 0;
    for (const QRect& rect : rects)
        covered += Area(window.intersected(rect));
    return covered;
}

// `size` shrunk to the room (never below `minimum`), placed in it at `anchor` and kept on screen.
QRect Fit(const QRect& screen, const QRect& room, QSize size, QSize minimum, QPoint anchor)
{
    size = size.boundedTo(room.size()).expandedTo(minimum).boundedTo(screen.size());
    QRect rect(anchor, size);
    rect.moveLeft(std::clamp(rect.left(), screen.left(), screen.right() - size.width() + 1));
    rect.moveTop(std::clamp(rect.top(), screen.top(), screen.bottom() - size.height() + 1));
    return rect;
}

}  // namespace

QRect HistoryPlacement(const QRect& screen, const QRect& station, const QList<QRect>& controls, QSize wanted,
                       QSize minimum)
{
    minimum = minimum.boundedTo(screen.size());
    // The room on each side of the station, in the order an operator looks: right, below, left, above.
    const QRect right(QPoint(station.right() + 1, screen.top()), screen.bottomRight());
    const QRect below(QPoint(screen.left(), station.bottom() + 1), screen.bottomRight());
    const QRect left(screen.topLeft(), QPoint(station.left() - 1, screen.bottom()));
    const QRect above(screen.topLeft(), QPoint(screen.right(), station.top() - 1));
    const struct {
        QRect room;
        QPoint anchor;
    } sides[] = {{right, {right.left(), station.top()}},
                 {below, {station.left(), below.top()}},
                 {left, {left.right() - wanted.width() + 1, station.top()}},
                 {above, {station.left(), above.bottom() - wanted.height() + 1}}};
    for (const auto& side : sides) {
        if (side.room.width() < minimum.width() || side.room.height() < minimum.height())
            continue;
        QRect rect = Fit(screen, side.room, wanted, minimum, side.anchor);
        if (!rect.intersects(station))
            return rect;
    }

    // No room beside: of positions across the screen, at the size wanted or the smallest, the one
    // that hides the least, the larger first where they hide as little.
    QRect best;
    qint64 bestControls = std::numeric_limits<qint64>::max();
    qint64 bestStation = std::numeric_limits<qint64>::max();
    for (QSize size : {wanted.boundedTo(screen.size()).expandedTo(minimum), minimum}) {
        const int spanX = std::max(0, screen.width() - size.width());
        const int spanY = std::max(0, screen.height() - size.height());
        QList<int> xs;
        QList<int> ys;
        for (int step = 0; step <= PlacementSteps; ++step) {
            xs << screen.left() + spanX * step / PlacementSteps;
            ys << screen.top() + spanY * step / PlacementSteps;
        }
        // Edge to edge with a control or the station, the closest a window can come without covering it.
        for (const QRect& edge : controls + QList<QRect>{station}) {
            xs << edge.right() + 1 << edge.left() - size.width();
            ys << edge.bottom() + 1 << edge.top() - size.height();
        }
        for (int x : xs)
            for (int y : ys) {
                QRect rect(std::clamp(x, screen.left(), screen.left() + spanX),
                           std::clamp(y, screen.top(), screen.top() + spanY), size.width(), size.height());
                qint64 onControls = Covered(rect, controls);
                qint64 onStation = Area(rect.intersected(station));
                if (onControls < bestControls || (onControls == bestControls && onStation < bestStation)) {
                    best = rect;
                    bestControls = onControls;
                    bestStation = onStation;
                }
            }
    }
    return best;
}

}  // namespace history
