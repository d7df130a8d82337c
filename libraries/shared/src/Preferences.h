#pragma once

// The items of the settings dialog, filed by page in the order they were added. Owns them.

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include "DependencyManager.h"

class Preference;

class Preferences : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(QVariantMap preferencesByCategory READ getPreferencesByCategory)
    Q_PROPERTY(QStringList categories READ getCategories)

public:
    void addPreference(Preference* preference);

    const QVariantMap& getPreferencesByCategory() const { return _preferencesByCategory; }
    const QStringList& getCategories() const { return _categories; }

private:
    QVariantMap _preferencesByCategory;
    QStringList _categories;
};
