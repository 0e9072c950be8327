#pragma once

#include <QFont>

namespace platform {

// The window's dialog font at `points`, falling back to any sans-serif face.
QFont DialogFont(int points);
// The text panes' fixed-width font, falling back to any monospace face.
QFont MemoFont();

}  // namespace platform
