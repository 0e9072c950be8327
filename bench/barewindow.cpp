/*
 * Drives full station runs against a window that drops its output but still drains the log and
 * dump queues through posted events; Detect must come before RunFull, since it assigns the boards
 * to the plan.
 */
#include "barewindow.h"

#include "detection.h"
#include "mainform.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

namespace bench {

TBareWindow::TBareWindow()
    : boardOps_(*this, boards_),
      station_{*this, boards_, boardOps_, testPlan_}
{
    // postEvent may be called from any thread, so the queue is drained later, in event(), on this
    // object's own thread.
    station_.LogQueue->SetNotify([this] { QCoreApplication::postEvent(this, new QEvent(window::WM_FLUSHLOG)); });
    station_.DumpQueue->SetNotify([this] { QCoreApplication::postEvent(this, new QEvent(window::WM_FLUSHDUMPS)); });
}

TBareWindow::~TBareWindow()
{
    // The callbacks capture this, so they are cleared before the object goes.
    station_.LogQueue->SetNotify(nullptr);
    station_.DumpQueue->SetNotify(nullptr);
}

void TBareWindow::Detect()
{
    procedures::DetectBoards(boardOps_.Library(), boards_);
    procedures::AssignBoards(testPlan_, boards_.RefIndex, boards_.TestIndex);
}

void TBareWindow::RunFull() { procedures::RunFromTestButton(station_, false, false); }

int TBareWindow::LogLine(const std::string& text)
{
    // The result is the index of the text's first line: with 5 lines counted, "a\r\nb" returns 5
    // and leaves the count at 7.
    int first = lineCount_;
    size_t from = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        ++lineCount_;
        from = at + 2;
    }
    ++lineCount_;
    return first;
}

void TBareWindow::AppendVerdict(int, bool) {}

bool TBareWindow::event(QEvent* event)
{
    if (event->type() == window::WM_FLUSHLOG) {
        procedures::DeliverQueuedLines(station_);
        return true;
    }
    if (event->type() == window::WM_FLUSHDUMPS) {
        procedures::DeliverQueuedDumps(station_);
        return true;
    }
    return QObject::event(event);
}

}  // namespace bench
