#include "ScopedTimingWarning.h"

#include "Clock.h"
#include "SharedLogging.h"

std::atomic<bool> ScopedTimingWarning::_hideShortTimings{false};

ScopedTimingWarning::ScopedTimingWarning(const char* label, bool printEnabled, bool showAlways,
                                         std::uint64_t* totalElapsed, std::uint64_t* callCount)
    : _startTime(microsecondsSinceEpoch()), _label(label), _printEnabled(printEnabled), _showAlways(showAlways),
      _totalElapsed(totalElapsed), _callCount(callCount) {}

ScopedTimingWarning::~ScopedTimingWarning() {
    const std::uint64_t elapsedMicros = microsecondsSinceEpoch() - _startTime;
    const double elapsedMillis = double(elapsedMicros) / 1000.0;
    const char* warning = _showAlways ? "" : "WARNING!";
    if (_printEnabled || _showAlways) {
        if (elapsedMillis > 1000) {
            qCDebug(sharedLog, "%s took %.2lf seconds %s", _label, double(elapsedMicros) / 1000000.0, warning);
        } else if (elapsedMillis > 1 && hideShortTimings()) {
            if (elapsedMillis > 10) {
                qCDebug(sharedLog, "%s took %.1lf milliseconds %s", _label, elapsedMillis, warning);
            }
        } else if (elapsedMillis > 1) {
            qCDebug(sharedLog, "%s took %.2lf milliseconds %s", _label, elapsedMillis,
                    elapsedMillis >= 10 ? warning : "");
        } else if (_showAlways) {
            qCDebug(sharedLog, "%s took %.2lf milliseconds", _label, elapsedMillis);
        }
    }
    if (_totalElapsed) {
        __atomic_fetch_add(_totalElapsed, elapsedMicros, __ATOMIC_RELAXED);
    }
    if (_callCount) {
        __atomic_fetch_add(_callCount, std::uint64_t(1), __ATOMIC_RELAXED);
    }
}
