#pragma once

#include <QString>

#include <sys/types.h>

namespace records {

// Which file a path leads to now: its device and inode, so that a file deleted, moved or replaced
// under the same name is told from the one opened, and two names of one file are told alike.
struct TFileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;

    static TFileIdentity Of(const QString& path);
    bool operator==(const TFileIdentity& other) const = default;
};

// True when `path` and `other` name one file: the same file now, or the same place once links
// and relative parts are resolved (for a file not yet made).
bool LeadsToSameFile(const QString& path, const QString& other);

}  // namespace records
