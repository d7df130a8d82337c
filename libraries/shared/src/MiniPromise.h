#pragma once

// The small promise of the asset and scripting APIs. This part holds its state and runs work on
// the promise's own thread; settling it and registering handlers come with the asset services.

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>

#include "ReadWriteLockable.h"
#include "RegisteredMetaTypes.h"

class MiniPromise : public QObject, public std::enable_shared_from_this<MiniPromise>, public ReadWriteLockable {
    Q_OBJECT
    Q_PROPERTY(QString state READ getStateString)
    Q_PROPERTY(QString error READ getError)
    Q_PROPERTY(QVariantMap result READ getResult)
public:
    using Promise = std::shared_ptr<MiniPromise>;
    using HandlerFunction = std::function<void(QString error, QVariantMap result)>;
    using HandlerFunctions = QVector<HandlerFunction>;

    MiniPromise();

    // Runs the function on the promise's thread: at once when called there, else queued, with the
    // promise kept alive until it has run.
    Q_INVOKABLE void executeOnPromiseThread(std::function<void()> function, MiniPromise::Promise root = nullptr);

    QString getError() const;
    QVariantMap getResult() const;
    int getPendingHandlerCount() const;
    // "rejected", "resolved", "pending" while handlers wait, else "unknown".
    QString getStateString() const;

protected:
    QString _error;
    QVariantMap _result;
    bool _rejected{false};
    bool _resolved{false};
    HandlerFunctions _onresolve;
    HandlerFunctions _onreject;
    HandlerFunctions _onfinally;
};

Q_DECLARE_METATYPE(MiniPromise::Promise)
