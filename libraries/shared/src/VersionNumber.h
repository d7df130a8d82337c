#pragma once

#include <QtCore/QString>

// A version text made orderable. Dotted versions ("2025.05.1", "1.10") order by their numbers;
// plain build numbers ("13001") order among themselves; every build number orders before every
// dotted version, so ordered containers keep both kinds.
class VersionNumber {
public:
    explicit VersionNumber(const QString& text);

    bool operator<(const VersionNumber& other) const;
    bool operator>(const VersionNumber& other) const;

    int majorVersion() const { return _major; }
    int minorVersion() const { return _minor; }
    int patchVersion() const { return _patch; }
    int buildNumber() const { return _build; }
    bool isParsed() const { return _parsed; }
    const QString& text() const { return _text; }

private:
    int _major{-1};
    int _minor{-1};
    int _patch{-1};
    int _build{-1};
    bool _parsed{false};
    QString _text;
};
