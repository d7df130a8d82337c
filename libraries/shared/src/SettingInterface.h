#pragma once

// The untyped base of a persistent setting handle: its key and its binding to the settings store.

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QWeakPointer>

Q_DECLARE_LOGGING_CATEGORY(settingsInterfaceLog)
Q_DECLARE_LOGGING_CATEGORY(settingsHandleLog)

namespace Setting {

class Manager;

class Interface {
public:
    // The store's way in while loading, and its way to read the handle's value.
    virtual void setVariant(const QVariant& variant) = 0;
    virtual QVariant getVariant() = 0;
    virtual ~Interface() = default;

    const QString& getKey() const { return _key; }
    bool isSet() const { return _isSet; }

protected:
    explicit Interface(const QString& key) : _key(key) {}

    void init();
    void initIfNeeded() {
        if (!_isInitialized) {
            init();
        }
    }
    void deinit();
    void save();
    void logDeprecation(const QVariant& value) const;

    bool _isSet{false};
    const QString _key;

private:
    bool _isInitialized{false};
    QWeakPointer<Manager> _manager;
};

} // namespace Setting
