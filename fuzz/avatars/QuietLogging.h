#pragma once

// Fuzz inputs are mostly malformed: the warnings they cause would drown the fuzzer's own output.

#include <QtCore/QLoggingCategory>

inline void quietZorbLogging() {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("zorb.*.warning=false\nzorb.*.debug=false"));
        return true;
    }();
    (void)quiet;
}
