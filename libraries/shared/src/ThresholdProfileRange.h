#pragma once

#include <cstdint>

#include <QtCore/QString>

class QLoggingCategory;

// A span recorded only when it lasted at least the threshold, so that only the slow cases of
// something frequent show in the trace.
class ThresholdProfileRange {
public:
    ThresholdProfileRange(const QLoggingCategory& category, const QString& name, std::uint32_t thresholdMilliseconds);
    ~ThresholdProfileRange();

    ThresholdProfileRange(const ThresholdProfileRange&) = delete;
    ThresholdProfileRange& operator=(const ThresholdProfileRange&) = delete;

private:
    QString _name;
    const QLoggingCategory* _category;
    std::int64_t _start;
    std::int64_t _threshold;
};
