#pragma once

// Group and array navigation over the settings store, in the manner of QSettings, with keys
// joined by "/". Made on the stack and used by one thread.

#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>

namespace Setting {
class Manager;
}

class SettingsAccessor {
public:
    SettingsAccessor();

    void beginGroup(const QString& name);
    void endGroup();

    int beginReadArray(const QString& name);
    void beginWriteArray(const QString& name, int size);
    void setArrayIndex(int index);
    void endArray();

    QVariant value(const QString& name, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& name, const QVariant& value);
    // Takes the full key: the open groups do not apply.
    void remove(const QString& key);
    void clear();

private:
    struct Group {
        QString name;
        int index{0};
        int size{-1};
    };

    void pushGroup(const QString& name);
    void popGroup();
    void updatePrefix();
    QString keyOf(const QString& name) const;

    QSharedPointer<Setting::Manager> _manager;
    QVector<Group> _groups;
    QString _prefix;
};
