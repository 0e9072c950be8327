/*
 * Accepts TCP connections for an HTTP server and polices them by watching their bytes and their
 * clocks. An accepted socket within the limit gets an entry in connections_, the state shared by
 * the byte gate and the periodic sweep. The gate peeks, so the HTTP server still finds the bytes
 * it counted. A socket that breaks a bound loses its entry first and is closed next, so later
 * checks no longer find it.
 */
#include "boundedtcpserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace web {

TBoundedTcpServer::TBoundedTcpServer(TServerBounds bounds, QObject* parent) : QTcpServer(parent), bounds_(bounds)
{
    sweep_ = new QTimer(this);
    connect(sweep_, &QTimer::timeout, this, &TBoundedTcpServer::Sweep);
    sweep_->start(SweepMs);
}

void TBoundedTcpServer::incomingConnection(qintptr handle)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Connected before the limit is checked, so a refused socket also deletes itself once it has
    // disconnected.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (connections_.size() >= bounds_.Connections) {
        Refuse(socket, 503, "Service Unavailable", "too many connections: try again shortly");
        return;
    }
    // Since starts at acceptance with InRequest false, so a client that sends nothing falls under
    // the idle limit.
    connections_.insert(socket, {});
    connections_[socket].Since.start();
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.remove(socket); });
    // Connected before the HTTP server's own handler, so the gate sees every byte first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Gate(socket); });
    addPendingConnection(socket);
    emit newConnection();
}

void TBoundedTcpServer::Gate(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // The HTTP server keeps a read transaction open while a request is incomplete, and reads
    // every byte that has come: a closed transaction means the next bytes begin a new request.
    if (!socket->isTransactionStarted()) {
        *it = {};
        it->InRequest = true;
        it->Since.start();
    }
    const QByteArray bytes = socket->peek(socket->bytesAvailable());
    it->RequestBytes += bytes.size();
    // HeadLines includes the request line, hence the + 1 below: with 64 fields allowed, 65 lines
    // pass and the 66th is refused.
    ScanHead(*it, bytes);
    if (it->RequestBytes > bounds_.RequestBytes) {
        connections_.erase(it);
        Refuse(socket, 413, "Payload Too Large", "the request is too large");
    } else if (it->HeadLines > bounds_.HeaderFields + 1) {
        connections_.erase(it);
        Refuse(socket, 431, "Request Header Fields Too Large", "too many header fields");
    }
}

// The state lives in the connection, so a line split across two reads still counts once. "\r" adds
// no length, so the "\r\n" after the last field has LineLength 0 and ends the head; body bytes are
// not scanned.
void TBoundedTcpServer::ScanHead(TConnection& connection, const QByteArray& bytes)
{
    for (char c : bytes) {
        if (connection.HeadDone)
            return;
        if (c == '\n') {
            connection.HeadDone = connection.LineLength == 0;
            connection.HeadLines += connection.HeadDone ? 0 : 1;
            connection.LineLength = 0;
        } else if (c != '\r') {
            ++connection.LineLength;
        }
    }
}

void TBoundedTcpServer::Sweep()
{
    // Gathered first and closed after the loop, since removing an entry would invalidate the
    // iterator.
    QList<QTcpSocket*> late;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        QTcpSocket* socket = it.key();
        if (it->InRequest && !socket->isTransactionStarted()) {
            // The request was read whole and answered: the connection idles from here.
            it->InRequest = false;
            it->Since.restart();
        }
        const int limit = it->InRequest ? bounds_.RequestSeconds : bounds_.IdleSeconds;
        if (it->Since.hasExpired(qint64(limit) * 1000))
            late.append(socket);
    }
    for (QTcpSocket* socket : late) {
        const bool inRequest = connections_.value(socket).InRequest;
        connections_.remove(socket);
        if (inRequest)
            Refuse(socket, 408, "Request Timeout", "the request came too slowly");
        else
            socket->disconnectFromHost();
    }
}

void TBoundedTcpServer::Refuse(QTcpSocket* socket, int status, const char* reason, const char* error)
{
    // Nobody else may read what is left.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->readAll();
    // `error` goes into the JSON unescaped, so it must hold no quotes or backslashes.
    const QByteArray body = QByteArrayLiteral("{\"error\": \"") + error + QByteArrayLiteral("\"}\n");
    socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
                  QByteArrayLiteral("\r\nContent-Type: application/json\r\nContent-Length: ") +
                  QByteArray::number(body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body);
    // Waits for pending writes before closing, so the answer is not cut off here.
    socket->disconnectFromHost();
}

}  // namespace web
