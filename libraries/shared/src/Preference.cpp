#include "Preference.h"

#include <QtCore/QMetaType>

#include "BoolPreference.h"

Preference::Preference(const QString& category, const QString& name, QObject* parent)
    : QObject(parent), _category(category), _name(name) {
    static const int registered = qRegisterMetaType<Preference*>("Preference*");
    Q_UNUSED(registered);
}

void Preference::setEnabler(BoolPreference* enabler, bool inverted) {
    if (_enabler) {
        disconnect(_enabler, nullptr, this, nullptr);
    }
    _enabler = enabler;
    _enablerInverted = inverted;
    if (_enabler) {
        connect(_enabler, &BoolPreference::valueChanged, this, &Preference::onEnablerValueChanged);
        // An enabler that goes away leaves the item as it was rather than dangling.
        connect(_enabler, &QObject::destroyed, this, [this] { _enabler = nullptr; });
        onEnablerValueChanged();
    }
}

void Preference::onEnablerValueChanged() {
    if (!_enabler) {
        return;
    }
    const bool enabled = _enablerInverted ? !_enabler->getValue() : _enabler->getValue();
    if (enabled != _enabled) {
        _enabled = enabled;
        Q_EMIT enabledChanged();
    }
}
