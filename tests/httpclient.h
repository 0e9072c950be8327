#pragma once

#include "databaseaddress.h"
#include "lineserver.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

class QTcpSocket;

namespace tests {

// An HTTP answer as it came over the wire.
struct TReply {
    int Status = 0;
    QByteArray Head;
    QByteArray Body;
    bool Closed = false;

    QByteArray Header(const QByteArray& name) const;
};

// Reads one answer from `socket`: its head, then Content-Length bytes (none for a HEAD).
TReply ReadReply(QTcpSocket& socket, bool head = false);
// Sends `request` whole on a connection of its own and reads the answer.
TReply Fetch(quint16 port, const QByteArray& request, bool head = false);
TReply Get(quint16 port, const QByteArray& path, const QByteArray& headers = {});

// The line's server on a thread of its own, as a test's thread blocks on its sockets.
class TServerThread {
public:
    TServerThread(const records::TDatabaseAddress& address, const QString& token, web::TServerBounds bounds = {});
    ~TServerThread();
    TServerThread(const TServerThread&) = delete;
    TServerThread& operator=(const TServerThread&) = delete;

    quint16 Port() const { return port_; }

private:
    QThread thread_;
    QObject context_;
    web::TLineServer* server_ = nullptr;
    quint16 port_ = 0;
};

}  // namespace tests
