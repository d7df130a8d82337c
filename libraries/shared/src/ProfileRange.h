#pragma once

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QLoggingCategory;

// A span of the trace: a begin event now and an end event when it goes out of scope. While tracing
// is off it costs a flag test and allocates nothing; pass names as QStringLiteral to keep it so.
class ProfileRange {
public:
    ProfileRange(const QLoggingCategory& category, const QString& name, std::uint32_t argbColor,
                 std::uint64_t payload = 0, const QVariantMap& args = QVariantMap());
    ~ProfileRange();

    ProfileRange(const ProfileRange&) = delete;
    ProfileRange& operator=(const ProfileRange&) = delete;

private:
    QString _name;
    const QLoggingCategory* _category;
};
