#include "StatTracker.h"

QVariant StatTracker::getStat(const QString& name) {
    QMutexLocker lock(&_statsLock);
    return QVariant::fromValue<qint64>(_stats[name]);
}

void StatTracker::updateStat(const QString& name, std::int64_t delta) {
    QMutexLocker lock(&_statsLock);
    _stats[name] += delta;
}
