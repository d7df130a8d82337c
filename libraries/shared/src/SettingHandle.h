#pragma once

// A typed persistent setting: loads its stored value at first use and saves every change.

#include <type_traits>

#include <QtCore/QStringList>

#include "SettingInterface.h"

namespace Setting {

template <typename T>
class Handle : public Interface {
public:
    Handle(const QString& key, const T& defaultValue, bool isDeprecated = false)
        : Interface(key), _defaultValue(defaultValue) {
        if (isDeprecated) {
            deprecate();
        }
    }
    Handle(const QStringList& path, const T& defaultValue)
        : Interface(path.join(QLatin1Char('/'))), _defaultValue(defaultValue) {}
    ~Handle() override { deinit(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Handles are read from const code all over; binding on first read is not an observable change.
    T get() const {
        const_cast<Handle*>(this)->initIfNeeded();
        return _isSet ? _value : _defaultValue;
    }

    void set(const T& value) {
        initIfNeeded();
        if (value != _value || (!_isSet && value != _defaultValue)) {
            _value = value;
            _isSet = true;
            save();
        }
        if (_isDeprecated) {
            deprecate();
        }
    }

    void remove() {
        initIfNeeded();
        if (_isSet) {
            _isSet = false;
            save();
        }
    }

    void deprecate() {
        if (_isSet) {
            const T current = get();
            if (current == _defaultValue) {
                remove();
            } else {
                logDeprecation(QVariant::fromValue(current));
            }
        }
        _isDeprecated = true;
    }

    const T& getDefault() const { return _defaultValue; }

    void setVariant(const QVariant& variant) override {
        if constexpr (std::is_same_v<T, QVariant>) {
            if (variant.isValid()) {
                set(variant);
            }
        } else {
            QVariant converted = variant;
            if (variant.isValid() && converted.convert(qMetaTypeId<T>())) {
                set(converted.value<T>());
            }
        }
    }

    QVariant getVariant() override { return QVariant::fromValue(get()); }

private:
    T _value{};
    const T _defaultValue;
    bool _isDeprecated{false};
};

} // namespace Setting
