#pragma once

#include "runrecord.h"
#include "saveoutcome.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace records {

// Records that could not reach their database, one JSON object per line with the destination
// each was meant for, until a later write moves them in. Several stations and processes may
// share one file: appending and moving in hold the lock file beside it, which the system
// releases when a process dies, so a station killed anywhere leaves the file whole.
class TFallbackFile {
public:
    // Stores one record; on Refused, `why` says why the store will never take it.
    using TStore = std::function<TSaveOutcome(TRunRecord& record, QString& why)>;

    // Lines without a destination (written before records had one) are taken as meant for
    // `ownDestination`; when it is empty nobody can tell, and they are set aside.
    explicit TFallbackFile(QString path, QString ownDestination = {})
        : path_(std::move(path)), ownDestination_(std::move(ownDestination)) {}

    const QString& Path() const { return path_; }
    QString UnreadablePath() const { return path_ + QStringLiteral(".unreadable"); }
    QString UnaddressedPath() const { return path_ + QStringLiteral(".unaddressed"); }
    // Records that can never be stored, each with the reason.
    QString RejectedPath() const { return path_ + QStringLiteral(".rejected"); }
    bool Exists() const;
    // Appends one line; false with Error() when the file cannot be written. The line always starts
    // a line of its own, whatever a torn write before it left.
    bool Append(const TRunRecord& record, const QString& destination);
    // Hands each record meant for `destination` to `store`, in order, until the store cannot take
    // one, then keeps what is left. Records stored before a kill are found stored again, and the
    // store keeps each identity once. Does nothing while another process moves the same file in.
    // Lines that cannot be read, or whose destination nobody knows, are set aside beside the
    // file; `notice` then says where.
    // A record that can never be stored (see waitingcheck.h), or that the store refuses for good,
    // is set aside with its reason in RejectedPath, and the ones after it are moved in.
    void MoveIn(const QString& destination, const TStore& store, QString& notice);
    // As MoveIn, for the records whose destination `takes` accepts.
    void MoveIn(const std::function<bool(const QString& destination)>& takes, const TStore& store, QString& notice);
    // How many readable records wait for each destination (those without one under "").
    QMap<QString, int> Destinations() const;
    // How many readable records wait for `destination`.
    int Waiting(const QString& destination) const;
    // Every readable record, and the lines that are not.
    QList<TRunRecord> Read(QStringList& unreadable) const;
    QString Error() const { return error_; }

private:
    QString path_;
    QString ownDestination_;
    QString error_;
};

}  // namespace records
