#include "stationlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {

namespace {

// The folder of the lock for the whole PC: any user may create, and remove a stale, lock there.
constexpr QFileDevice::Permissions SharedFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
    QFileDevice::ExeOther;
// Another user's station must be able to open a stale lock to take it over.
constexpr QFileDevice::Permissions SharedLock = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;

}  // namespace

TStationLock::TStationLock(QString path, bool makeFolder) : path_(std::move(path)), makeFolder_(makeFolder) {}

TStationLock::~TStationLock() = default;

bool TStationLock::FolderUsable()
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (makeFolder_ && !QFileInfo::exists(folder)) {
        // Made open to all once; a folder that is there is left as its owner made it.
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, SharedFolder)) {
            error_ = QStringLiteral("the station lock's folder %1 cannot be made").arg(folder);
            return false;
        }
    }
    const QFileInfo info(folder);
    if (!info.isDir()) {
        error_ = QStringLiteral("the station lock's folder %1 does not exist").arg(folder);
        return false;
    }
    if (!info.isWritable()) {
        error_ = QStringLiteral("the station lock's folder %1 is not writable").arg(folder);
        return false;
    }
    return true;
}

QString TStationLock::Holder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_ || !lock_->getLockInfo(&pid, &host, &application))
        return QStringLiteral("another station");
    return QStringLiteral("%1 (process %2)").arg(application.isEmpty() ? QStringLiteral("another station") : application).arg(pid);
}

bool TStationLock::Acquire()
{
    error_.clear();
    held_ = false;
    if (!FolderUsable())
        return false;
    lock_ = std::make_unique<QLockFile>(path_);
    // A station holds its lock for hours: only a holder that is gone makes it stale.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        QFile::setPermissions(path_, SharedLock);
        return true;
    }
    held_ = lock_->error() == QLockFile::LockFailedError;
    if (held_)
        error_ = QStringLiteral("another station is already running on this PC: %1 holds %2").arg(Holder(), path_);
    else
        error_ = QStringLiteral("the station lock %1 cannot be taken: %2")
                     .arg(path_, lock_->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                               : QStringLiteral("unknown error"));
    lock_.reset();
    return false;
}

bool TStationLock::Probe(bool& held)
{
    held = false;
    if (Acquire()) {
        lock_->unlock();
        lock_.reset();
        return true;
    }
    held = held_;
    return held;
}

}  // namespace app
