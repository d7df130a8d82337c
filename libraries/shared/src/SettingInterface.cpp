#include "SettingInterface.h"

#include <QtCore/QDebug>

#include "DependencyManager.h"
#include "SettingManager.h"

Q_LOGGING_CATEGORY(settingsInterfaceLog, "settings.interface")
Q_LOGGING_CATEGORY(settingsHandleLog, "settings.handle")

namespace Setting {

void Interface::init() {
    if (!DependencyManager::isSet<Manager>()) {
        qCWarning(settingsInterfaceLog) << "Setting::Interface::init() for key" << _key << "- Manager not yet created."
                                        << "Settings persistence disabled.";
        return;
    }
    _manager = DependencyManager::get<Manager>();
    auto manager = _manager.toStrongRef();
    if (manager) {
        manager->registerHandle(this);
        _isInitialized = true;
    } else {
        qCWarning(settingsInterfaceLog) << "Settings interface used after manager destroyed";
    }
    // Only now that the handle counts as bound, so that the set this causes does not bind again.
    if (manager) {
        manager->loadSetting(this);
    }
}

void Interface::deinit() {
    if (!_isInitialized) {
        return;
    }
    if (auto manager = _manager.toStrongRef()) {
        manager->saveSetting(this);
        manager->removeHandle(_key);
    }
    _isInitialized = false;
}

void Interface::save() {
    if (auto manager = _manager.toStrongRef()) {
        manager->saveSetting(this);
    }
}

void Interface::logDeprecation(const QVariant& value) const {
    QString shown;
    if (value.canConvert<QString>() && value.type() != QVariant::StringList) {
        shown = value.toString();
    } else {
        QDebug(&shown).noquote().nospace() << value;
    }
    qCInfo(settingsHandleLog).noquote().nospace()
        << "[DEPRECATION NOTICE] " << _key << "(" << shown << ") has been deprecated, and has no effect";
}

} // namespace Setting
