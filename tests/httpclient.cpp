#include "httpclient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tests {

namespace {

constexpr int WaitMs = 20000;

}  // namespace

QByteArray TReply::Header(const QByteArray& name) const
{
    for (const QByteArray& line : Head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

TReply ReadReply(QTcpSocket& socket, bool head)
{
    TReply reply;
    QByteArray data;
    QElapsedTimer waited;
    waited.start();
    qsizetype end = -1;
    qint64 length = -1;
    while (waited.elapsed() < WaitMs) {
        if (end < 0 && (end = data.indexOf("\r\n\r\n")) >= 0) {
            reply.Head = data.left(end);
            reply.Status = reply.Head.mid(9, 3).toInt();
            length = head ? 0 : reply.Header("Content-Length").toLongLong();
        }
        if (end >= 0 && data.size() - end - 4 >= length) {
            reply.Body = data.mid(end + 4, length);
            return reply;
        }
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable()) {
            reply.Closed = true;
            return reply;
        }
        socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    return reply;
}

TReply Fetch(quint16 port, const QByteArray& request, bool head)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected(WaitMs));
    socket.write(request);
    socket.waitForBytesWritten(WaitMs);
    return ReadReply(socket, head);
}

TReply Get(quint16 port, const QByteArray& path, const QByteArray& headers)
{
    return Fetch(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n");
}

TServerThread::TServerThread(const records::TDatabaseAddress& address, const QString& token, web::TServerBounds bounds)
{
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            server_ = new web::TLineServer(address, token, bounds);
            web::TListenAddress at;
            at.Port = 0;
            QString why;
            EXPECT_TRUE(server_->Listen(at, why)) << why.toStdString();
            port_ = server_->Port();
        },
        Qt::BlockingQueuedConnection);
}

TServerThread::~TServerThread()
{
    QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

}  // namespace tests
