#pragma once

// Stand-in for the crash handler until the crash-reporting library lands: keeps the annotations
// and writes them with the reason to the log when the process ends itself.

#include <QtCore/QString>

namespace CrashHandler {
void setAnnotation(const QString& key, const QString& value);
QString annotation(const QString& key);
void writeReport(const QString& reason);
} // namespace CrashHandler
