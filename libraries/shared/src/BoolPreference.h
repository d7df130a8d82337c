#pragma once

// A preference item holding a boolean; also what switches other items on and off.

#include <functional>

#include "Preference.h"

class BoolPreference : public Preference {
    Q_OBJECT
    Q_PROPERTY(bool value READ getValue WRITE setValue NOTIFY valueChanged)

public:
    using Getter = std::function<bool()>;
    using Setter = std::function<void(const bool&)>;

    BoolPreference(const QString& category, const QString& name, Getter getter, Setter setter);

    bool getValue() const { return _value; }
    // The control's edit: only save() writes through to the owner.
    void setValue(bool value);

    void load() override;
    void save() const override;

Q_SIGNALS:
    void valueChanged();

protected:
    void emitValueChanged() override { Q_EMIT valueChanged(); }

    bool _value{false};
    const Getter _getter;
    const Setter _setter;
};
