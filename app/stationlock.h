#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace app {

// Keeps one station per PC: the window and --run hold this lock while they may drive the boards.
// A lock left by a station that was killed is seen to be stale (its process is gone) and taken
// over; query modes never take it.
class TStationLock {
public:
    // `makeFolder`: the lock's folder is the default one for the whole PC, made when missing so
    // that every user can take and take over the lock; a folder that a setting names must exist.
    TStationLock(QString path, bool makeFolder);
    ~TStationLock();
    TStationLock(const TStationLock&) = delete;
    TStationLock& operator=(const TStationLock&) = delete;

    // False with Error() when another station holds the lock, or it cannot be taken at all.
    bool Acquire();
    // Whether the lock can be used, without keeping it: true when it is free (taken and left at
    // once) or held by a live station (`held`, and Error() says who); false with Error() when it
    // cannot be taken at all.
    bool Probe(bool& held);
    const QString& Error() const { return error_; }
    const QString& Path() const { return path_; }

private:
    bool FolderUsable();
    QString Holder() const;

    QString path_;
    bool makeFolder_;
    std::unique_ptr<QLockFile> lock_;
    QString error_;
    bool held_ = false;  // the last Acquire met another station's lock
};

}  // namespace app
