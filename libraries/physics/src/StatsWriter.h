#pragma once

// Writes the step's timing zones to a text file, one "name = microseconds" line each.

#include <QtCore/QFile>

#include "CProfileOperator.h"

class StatsWriter : public CProfileOperator {
public:
    // Opens (truncating) the file; a file that cannot be opened writes nothing.
    explicit StatsWriter(const QString& fileName);
    ~StatsWriter() override;
    bool isOpen() const { return _file.isOpen(); }
    void process(ProfileZoneTree::Iterator& iterator, const QString& context) override;

private:
    QFile _file;
};
