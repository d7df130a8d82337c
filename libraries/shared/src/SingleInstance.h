#pragma once

// One running program per key. The claim is an advisory lock on a file named from the key in the
// user's runtime folder: the kernel drops it when the holder exits or crashes, so a crashed
// instance never blocks the next start.

#include <QtCore/QString>

class SingleInstance {
public:
    // folder: where the lock file lives; the user's runtime folder when empty.
    explicit SingleInstance(const QString& key, const QString& folder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False while another holder, in this process or another, has the key; true when this object
    // holds it, or (with a warning) when the lock file can't be made, as then nothing is known to run.
    bool claim();
    bool isClaimed() const { return _fd >= 0; }
    // Lets the next claimant in.
    void release();

    const QString& lockFilePath() const { return _path; }

private:
    QString _path;
    int _fd{-1};
};
