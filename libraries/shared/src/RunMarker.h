#pragma once

// An empty file that exists only while the program runs: finding it at start means the last run
// did not end cleanly.

#include <QtCore/QString>

class RunMarker {
public:
    explicit RunMarker(const QString& name);
    // Removes the file: the run ended normally.
    ~RunMarker();

    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;

    bool markerExists() const;
    // False, with a warning, when the file cannot be created.
    bool writeMarker();
    QString filePath() const;

private:
    const QString _name;
};
