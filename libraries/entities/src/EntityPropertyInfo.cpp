// The process-wide table from script name to property numbers and range, expanded from the
// property table on first use.
#include "EntityPropertyInfo.h"

#include <QtCore/QHash>

#include "EntityPropertyList.h"

namespace {

// The range of one row as variants of the type it is reported in.
template <PropertyRangeKind Kind>
struct RangeValue;
template <>
struct RangeValue<PropertyRangeKind::None> {
    template <typename T>
    static QVariant make(T) {
        return QVariant();
    }
};
template <>
struct RangeValue<PropertyRangeKind::Bool> {
    static QVariant make(bool value) { return QVariant(value); }
};
template <>
struct RangeValue<PropertyRangeKind::Int> {
    static QVariant make(qint32 value) { return QVariant(value); }
};
template <>
struct RangeValue<PropertyRangeKind::UInt> {
    static QVariant make(quint32 value) { return QVariant(value); }
};
template <>
struct RangeValue<PropertyRangeKind::UInt64> {
    static QVariant make(quint64 value) { return QVariant(value); }
};
template <>
struct RangeValue<PropertyRangeKind::Float> {
    static QVariant make(float value) { return QVariant(value); }
};

#define RANGE_VARIANT(kind, value) RangeValue<PropertyRangeKind::kind>::make(value)

class InfoTable {
public:
    InfoTable() {
        // Property names first, then the aliases, then the group words with their members'
        // numbers, each added in table order.
#define ENTITY_PROPERTY(carriers, number, constant, scriptName, group, type, defaultValue, wire, reader, rangeKind,    \
                        minimum, maximum, flags, dump)                                                                 \
    _infos.insert(QStringLiteral(scriptName),                                                                          \
                  EntityPropertyInfo(number, RANGE_VARIANT(rangeKind, minimum), RANGE_VARIANT(rangeKind, maximum)));   \
    addToGroup(#group, number);
#define ENTITY_PROPERTY_ALIAS(number, aliasName, propertyName, reader, rangeKind, minimum, maximum)                    \
    _infos.insert(QStringLiteral(aliasName),                                                                           \
                  EntityPropertyInfo(number, RANGE_VARIANT(rangeKind, minimum), RANGE_VARIANT(rangeKind, maximum)));
#include "EntityPropertyTable.h"
    }

    const QHash<QString, EntityPropertyInfo>& infos() const {
        return _infos;
    }

private:
    void addToGroup(const char* group, int number) {
        if (qstrcmp(group, "NoGroup") != 0) {
            _infos[QString::fromLatin1(group)].propertyNumbers.setFlag(number);
        }
    }

    QHash<QString, EntityPropertyInfo> _infos;
};

// The first caller builds the table; concurrent first callers wait for it (a function-local
// static), later ones only read.
const QHash<QString, EntityPropertyInfo>& table() {
    static const InfoTable instance;
    return instance.infos();
}

} // namespace

namespace EntityPropertyInfoTable {

bool lookup(const QString& scriptName, EntityPropertyInfo& info) {
    const auto& infos = table();
    auto found = infos.constFind(scriptName);
    if (found == infos.constEnd()) {
        return false;
    }
    info = found.value();
    return true;
}

void addNumbersOfName(const QString& scriptName, EntityPropertyFlags& flags) {
    const auto& infos = table();
    auto found = infos.constFind(scriptName);
    if (found != infos.constEnd()) {
        flags |= found->propertyNumbers;
    }
}

int size() {
    return table().size();
}

} // namespace EntityPropertyInfoTable
