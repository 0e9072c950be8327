#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace history {

// Where the History window opens beside the station's window, all in screen coordinates (frames
// included): within `screen`, covering none of `station` where there is room beside, below, to
// the left of or above it (the window shrinks down to `minimum` to fit); else where it covers the
// least of `station` and none of `controls` (the banner, the buttons, the Serial field), and
// failing that as little of them as can be.
QRect HistoryPlacement(const QRect& screen, const QRect& station, const QList<QRect>& controls, QSize wanted,
                       QSize minimum);

}  // namespace history
