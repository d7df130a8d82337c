#pragma once

// Named counters that any thread can change or read; loaders count their work here and the
// statistics display reads it.

#include <cstdint>

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "DependencyManager.h"

class StatTracker : public Dependency {
public:
    // A name never used reads 0.
    QVariant getStat(const QString& name);
    void updateStat(const QString& name, std::int64_t delta);
    void incrementStat(const QString& name) { updateStat(name, 1); }
    void decrementStat(const QString& name) { updateStat(name, -1); }

private:
    QMutex _statsLock;
    QHash<QString, std::int64_t> _stats;
};
