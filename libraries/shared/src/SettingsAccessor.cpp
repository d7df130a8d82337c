#include "SettingsAccessor.h"

#include "DependencyManager.h"
#include "SettingManager.h"

SettingsAccessor::SettingsAccessor() : _manager(DependencyManager::get<Setting::Manager>()) {}

void SettingsAccessor::pushGroup(const QString& name) {
    _groups.push_back(Group{name, 0, -1});
    updatePrefix();
}

void SettingsAccessor::popGroup() {
    if (!_groups.isEmpty()) {
        _groups.pop_back();
        updatePrefix();
    }
}

void SettingsAccessor::updatePrefix() {
    _prefix.clear();
    for (const Group& group : _groups) {
        if (!_prefix.isEmpty()) {
            _prefix += QLatin1Char('/');
        }
        _prefix += group.name;
        if (group.size != -1) {
            _prefix += QLatin1Char('/') + QString::number(group.index + 1);
        }
    }
}

QString SettingsAccessor::keyOf(const QString& name) const {
    return _prefix.isEmpty() ? name : _prefix + QLatin1Char('/') + name;
}

void SettingsAccessor::beginGroup(const QString& name) {
    pushGroup(name);
}

void SettingsAccessor::endGroup() {
    popGroup();
}

int SettingsAccessor::beginReadArray(const QString& name) {
    pushGroup(name);
    const int size = _manager->value(_prefix + QStringLiteral("/size"), -1).toInt();
    // Keys keep resolving under the array's own name until an element is chosen.
    _groups.back().size = size;
    return size;
}

void SettingsAccessor::beginWriteArray(const QString& name, int size) {
    pushGroup(name);
    _manager->setValue(_prefix + QStringLiteral("/size"), size);
    Group& group = _groups.back();
    group.size = size < 1 ? 1 : size;
    group.index = 0;
    updatePrefix();
}

void SettingsAccessor::setArrayIndex(int index) {
    if (_groups.isEmpty()) {
        return;
    }
    Group& group = _groups.back();
    if (group.size < index + 1) {
        group.size = index + 1;
    }
    group.index = index;
    updatePrefix();
}

void SettingsAccessor::endArray() {
    popGroup();
}

QVariant SettingsAccessor::value(const QString& name, const QVariant& defaultValue) const {
    return _manager->value(keyOf(name), defaultValue);
}

void SettingsAccessor::setValue(const QString& name, const QVariant& value) {
    _manager->setValue(keyOf(name), value);
}

void SettingsAccessor::remove(const QString& key) {
    _manager->remove(key);
}

void SettingsAccessor::clear() {
    _manager->clearAllSettings();
}
