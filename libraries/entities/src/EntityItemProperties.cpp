// The property record of one entity.
#include "EntityItemProperties.h"

#include "EntityPropertyInfo.h"

bool EntityItemProperties::getPropertyInfo(const QString& propertyName, EntityPropertyInfo& propertyInfo) {
    return EntityPropertyInfoTable::lookup(propertyName, propertyInfo);
}
