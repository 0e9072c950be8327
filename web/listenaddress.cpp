/*
 * Turns a HOST:PORT option into a host address and port, and such a pair back into text. Parse
 * checks form, port range and host in turn, and writes to `address` only after all three pass.
 */
#include "listenaddress.h"

#include <QRegularExpression>

namespace web {

namespace {

constexpr int MaxPort = 65535;

}  // namespace

bool TListenAddress::Parse(const QString& text, TListenAddress& address, QString& why)
{
    // A host without brackets may hold no colon, so "::1:8080" is refused. At most five digits
    // keep toInt from overflowing: "99999" converts, then fails the range check.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):([0-9]{1,5})")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        why = QStringLiteral("--listen takes HOST:PORT (127.0.0.1:8080, [::1]:8080, 0.0.0.0:8080)");
        return false;
    }
    QString host = match.captured(1);
    const int port = match.captured(2).toInt();
    if (port > MaxPort) {
        why = QStringLiteral("--listen takes a port from 0 (any free one) to %1, not %2").arg(MaxPort).arg(match.captured(2));
        return false;
    }
    if (host.startsWith('['))
        host = host.mid(1, host.size() - 2);
    QHostAddress parsed;
    if (host == QStringLiteral("localhost"))
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (!parsed.setAddress(host)) {
        why = QStringLiteral("--listen takes an IP address or localhost as its host, not '%1'").arg(host);
        return false;
    }
    address.Host = parsed;
    address.Port = quint16(port);
    return true;
}

QString TListenAddress::Text() const
{
    // Brackets keep the colons of an IPv6 host apart from the one before the port, as Parse needs.
    const QString host = Host.protocol() == QAbstractSocket::IPv6Protocol ? '[' + Host.toString() + ']' : Host.toString();
    return host + ':' + QString::number(Port);
}

}  // namespace web
