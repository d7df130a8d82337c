#include "BoolPreference.h"

BoolPreference::BoolPreference(const QString& category, const QString& name, Getter getter, Setter setter)
    : Preference(category, name), _getter(std::move(getter)), _setter(std::move(setter)) {}

void BoolPreference::setValue(bool value) {
    if (value != _value) {
        _value = value;
        emitValueChanged();
    }
}

void BoolPreference::load() {
    if (_getter) {
        _value = _getter();
    }
}

void BoolPreference::save() const {
    if (!_getter || !_setter) {
        return;
    }
    if (_getter() != _value) {
        _setter(_value);
    }
}
