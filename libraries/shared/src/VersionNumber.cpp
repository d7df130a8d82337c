#include "VersionNumber.h"

#include <tuple>

#include <QtCore/QRegularExpression>

VersionNumber::VersionNumber(const QString& text) : _text(text) {
    static const QRegularExpression dotted(QStringLiteral("(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch()) {
        _build = text.toInt();
        return;
    }
    _parsed = true;
    _major = match.captured(1).toInt();
    _minor = match.captured(2).toInt();
    _patch = match.captured(3).toInt();
}

bool VersionNumber::operator<(const VersionNumber& other) const {
    if (_parsed != other._parsed) {
        return !_parsed;
    }
    if (_parsed) {
        return std::tie(_major, _minor, _patch) < std::tie(other._major, other._minor, other._patch);
    }
    return _build < other._build;
}

bool VersionNumber::operator>(const VersionNumber& other) const {
    return other < *this;
}
