#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace window {

// Repaints a window at most once every `intervalMs`: during a run its panes change every
// millisecond, and each repaint lays out and draws every line in view. A repaint asked for
// sooner is held back and done when the interval is over; nothing is lost.
class TRepaintLimiter : public QObject {
public:
    TRepaintLimiter(QWidget* window, int intervalMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RepaintNow();

    QWidget* window_;
    int intervalMs_;
    QElapsedTimer sinceRepaint_;
    QTimer later_;
    bool repainting_ = false;
};

}  // namespace window
