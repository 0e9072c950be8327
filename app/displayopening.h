#pragma once

#include <QStringList>
#include <QtGlobal>

namespace app {

// Held while the window's application object is made. A display that cannot be opened makes the
// toolkit abort with a page of advice; under this guard the program says so in one line instead
// and exits with CommandFailed, as it does when no display is named at all. What the toolkit says
// on the way is held back, and passed on when the display did open.
class TDisplayOpening {
public:
    TDisplayOpening();
    ~TDisplayOpening();
    TDisplayOpening(const TDisplayOpening&) = delete;
    TDisplayOpening& operator=(const TDisplayOpening&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
};

}  // namespace app
