/*
 * Filters the window's UpdateRequest events: one that comes after the interval passes and restarts
 * the clock, while earlier ones are swallowed and a single-shot timer sends one in their place.
 */
#include "repaintlimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace window {

TRepaintLimiter::TRepaintLimiter(QWidget* window, int intervalMs)
    : QObject(window), window_(window), intervalMs_(intervalMs)
{
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, [this] { RepaintNow(); });
    window->installEventFilter(this);
}

bool TRepaintLimiter::eventFilter(QObject* watched, QEvent* event)
{
    // Without the repainting_ test, the request from RepaintNow would be swallowed too, as the
    // clock has just restarted.
    if (watched != window_ || event->type() != QEvent::UpdateRequest || repainting_)
        return QObject::eventFilter(watched, event);
    if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= intervalMs_) {
        sinceRepaint_.start();
        return false;
    }
    // Further requests share the running timer.
    if (!later_.isActive())
        later_.start(int(intervalMs_ - sinceRepaint_.elapsed()));
    return true;
}

void TRepaintLimiter::RepaintNow()
{
    repainting_ = true;
    sinceRepaint_.start();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    repainting_ = false;
}

}  // namespace window
