#pragma once

// One item of the settings dialog: its page, its label, the control to show, and load/save through
// the functions its owner gives it.

#include <QtCore/QObject>
#include <QtCore/QString>

class BoolPreference;

class Preference : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString category READ getCategory CONSTANT)
    Q_PROPERTY(QString name READ getName CONSTANT)
    Q_PROPERTY(Type type READ getType CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    enum Type {
        Invalid = 0,
        Editable = 1,
        Browsable = 2,
        Slider = 3,
        Spinner = 4,
        SpinnerSlider = 5,
        Checkbox = 6,
        Button = 7,
        ComboBox = 8,
        PrimaryHand = 9,
        Avatar = 10,
        RadioButtons = 11,
    };
    Q_ENUM(Type)

    Preference(const QString& category, const QString& name, QObject* parent = nullptr);

    const QString& getCategory() const { return _category; }
    const QString& getName() const { return _name; }
    bool isEnabled() const { return _enabled; }

    virtual Type getType() const { return Invalid; }
    Q_INVOKABLE virtual void load() {}
    Q_INVOKABLE virtual void save() const {}

    // The item follows the enabler's value (or its negation) from now on; null detaches it.
    void setEnabler(BoolPreference* enabler, bool inverted = false);

Q_SIGNALS:
    void enabledChanged();

protected:
    virtual void emitValueChanged() {}

private Q_SLOTS:
    void onEnablerValueChanged();

private:
    BoolPreference* _enabler{nullptr};
    const QString _category;
    const QString _name;
    bool _enabled{true};
    bool _enablerInverted{false};
};
