#include "Preferences.h"

#include <QtCore/QVariantList>

#include "Preference.h"

void Preferences::addPreference(Preference* preference) {
    preference->setParent(this);
    const QString category = preference->getCategory();
    if (!_categories.contains(category)) {
        _categories.append(category);
    }
    QVariantList items = _preferencesByCategory.value(category).toList();
    items.append(QVariant::fromValue(preference));
    _preferencesByCategory.insert(category, items);
}
