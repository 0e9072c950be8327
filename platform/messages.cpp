/*
 * Runs Qt's pending events on the calling thread, so their handlers run inside this call.
 */
#include "messages.h"

#include <QCoreApplication>

namespace platform {

void ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace platform
