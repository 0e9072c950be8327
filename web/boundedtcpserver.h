#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

namespace web {

// What one client may cost the server.
struct TServerBounds {
    int Connections = 64;  // open at once; more are answered 503 and closed
    qint64 RequestBytes = 16 * 1024;  // one request, its head and any body; more: 413, closed
    int HeaderFields = 64;  // of one request; more: 431, closed (Qt's parser drops them all silently)
    int RequestSeconds = 10;  // from a request's first byte to its last; slower: closed
    int IdleSeconds = 60;  // a kept-alive connection without a request; longer: closed
};

// The listening socket under Qt's HTTP server, which itself bounds neither a request's size nor
// the connections it keeps. Every connection passes a gate that sees its bytes before the HTTP
// server reads them: a request too large is answered here and closed before it is parsed.
class TBoundedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit TBoundedTcpServer(TServerBounds bounds, QObject* parent = nullptr);

    int OpenConnections() const { return int(connections_.size()); }

    // The checks' interval; tests shorten it with the bounds' seconds.
    static constexpr int SweepMs = 250;

protected:
    void incomingConnection(qintptr handle) override;

private:
    // What the gate knows of one connection.
    struct TConnection {
        qint64 RequestBytes = 0;  // of the request under way
        bool InRequest = false;
        int HeadLines = 0;  // the request line and header fields seen so far
        int LineLength = 0;  // of the head's line under way
        bool HeadDone = false;
        QElapsedTimer Since;  // the request's first byte, or the last answer
    };

    void Gate(QTcpSocket* socket);
    // Counts the head's lines in `bytes`, the next of the request.
    static void ScanHead(TConnection& connection, const QByteArray& bytes);
    void Sweep();
    // Answers `status` and closes, the HTTP server never seeing what came.
    static void Refuse(QTcpSocket* socket, int status, const char* reason, const char* error);

    TServerBounds bounds_;
    QHash<QTcpSocket*, TConnection> connections_;
    QTimer* sweep_ = nullptr;
};

}  // namespace web
