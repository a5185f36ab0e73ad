#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// Where targets that read through a path put their input: in memory when the system has a
// tmpfs, since a disk file system's truncate and write-back cost more than the parse itself.
inline QString ScratchFolder() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}
