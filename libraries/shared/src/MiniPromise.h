#pragma once

// The small promise of the asset and scripting APIs: settled with an error text and a result map,
// its handlers always run on the thread that made it.

#include <atomic>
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
    using SuccessFunction = std::function<void(QVariantMap result)>;
    using HandlerFunctions = QVector<HandlerFunction>;

    MiniPromise();
    explicit MiniPromise(const QString& hint);
    ~MiniPromise() override;

    // Runs the function on the promise's thread: at once when called there, else queued, with the
    // promise kept alive until it has run.
    Q_INVOKABLE void executeOnPromiseThread(std::function<void()> function, MiniPromise::Promise root = nullptr);

    // Settling stores the error, merges the result into what is stored and runs the matching
    // handlers, then the settle handlers. A promise may be settled again; its handlers run again.
    Promise resolve(const QString& error = QString(), const QVariantMap& result = QVariantMap());
    Promise resolve(const QVariantMap& result) { return resolve(QString(), result); }
    Promise reject(const QString& error, const QVariantMap& result = QVariantMap());
    // Resolves when the error text is empty, else rejects.
    Promise settle(const QString& error, const QVariantMap& result);
    Promise handle(const QString& error, const QVariantMap& result) { return settle(error, result); }

    // A handler added after the promise settled the matching way runs at once (on its thread).
    Promise whenResolved(HandlerFunction handler);
    Promise whenRejected(HandlerFunction handler);
    Promise whenSettled(HandlerFunction handler);
    Promise then(HandlerFunction handler) { return whenResolved(std::move(handler)); }
    Promise then(SuccessFunction handler);
    Promise fail(HandlerFunction handler) { return whenRejected(std::move(handler)); }
    Promise finally(HandlerFunction handler) { return whenSettled(std::move(handler)); }
    // Forwarding: the other promise is resolved (rejected) with this one's error and result.
    Promise then(Promise next);
    Promise fail(Promise next);

    // Adds the keys the stored result lacks; stored keys stay.
    Promise seedResult(const QVariantMap& seed);

    QString getError() const;
    QVariantMap getResult() const;
    int getPendingHandlerCount() const;
    int pendingHandlerCount() const { return getPendingHandlerCount(); }
    // "rejected", "resolved", "pending" while handlers wait, else "unknown".
    QString getStateString() const;
    bool isResolved() const { return _resolved.load(); }
    bool isRejected() const { return _rejected.load(); }

protected:
    Promise self();
    Promise settleWith(bool rejecting, const QString& error, const QVariantMap& result);
    Promise addHandler(bool runNow, HandlerFunctions& list, HandlerFunction handler);

    QString _error;
    QVariantMap _result;
    std::atomic<bool> _rejected{false};
    std::atomic<bool> _resolved{false};
    HandlerFunctions _onresolve;
    HandlerFunctions _onreject;
    HandlerFunctions _onfinally;
};

Q_DECLARE_METATYPE(MiniPromise::Promise)

// A new promise on the calling thread, named after the hint.
MiniPromise::Promise makePromise(const QString& hint = QString());
