#pragma once

#include <QHostAddress>
#include <QString>

namespace web {

// Where the line's web server listens: --listen HOST:PORT, an IP address (IPv6 in brackets) or
// "localhost", and a port.
struct TListenAddress {
    static constexpr quint16 DefaultPort = 8080;

    QHostAddress Host{QHostAddress::LocalHost};
    quint16 Port = DefaultPort;

    // False with one sentence in `why` (no capital, no full stop).
    static bool Parse(const QString& text, TListenAddress& address, QString& why);
    // Only this machine can reach the server: no access token is needed.
    bool Loopback() const { return Host.isLoopback(); }
    // "127.0.0.1:8080", "[::1]:8080".
    QString Text() const;
};

}  // namespace web
