#include "MiniPromise.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>

#include "SharedLogging.h"

namespace {
void registerPromiseTypes() {
    static const bool registered = [] {
        qRegisterMetaType<std::function<void()>>();
        qRegisterMetaType<MiniPromise::Promise>("MiniPromise::Promise");
        return true;
    }();
    Q_UNUSED(registered);
}
} // namespace

MiniPromise::MiniPromise() : ReadWriteLockable(QReadWriteLock::Recursive) {
    registerPromiseTypes();
}

MiniPromise::MiniPromise(const QString& hint) : MiniPromise() {
    setObjectName(hint);
}

MiniPromise::~MiniPromise() {
    if (getStateString() == QLatin1String("pending")) {
        qWarning() << "MiniPromise::~MiniPromise -- destroying pending promise:" << objectName() << _error << _result
                   << "handlers:" << getPendingHandlerCount();
    }
}

MiniPromise::Promise makePromise(const QString& hint) {
    registerPromiseTypes();
    return std::make_shared<MiniPromise>(hint);
}

MiniPromise::Promise MiniPromise::self() {
    return weak_from_this().lock();
}

void MiniPromise::executeOnPromiseThread(std::function<void()> function, MiniPromise::Promise root) {
    Q_UNUSED(root);
    if (QThread::currentThread() == thread()) {
        function();
        return;
    }
    // A promise no shared pointer holds cannot be kept alive across the queue; the call is dropped
    // rather than thrown out of whatever slot made it.
    Promise keepAlive = self();
    if (!keepAlive) {
        qCWarning(sharedLog) << "MiniPromise::executeOnPromiseThread -- promise is not shared-owned, call dropped";
        return;
    }
    QMetaObject::invokeMethod(this, "executeOnPromiseThread", Qt::QueuedConnection,
                              Q_ARG(std::function<void()>, function), Q_ARG(MiniPromise::Promise, keepAlive));
}

MiniPromise::Promise MiniPromise::settleWith(bool rejecting, const QString& error, const QVariantMap& result) {
    (rejecting ? _rejected : _resolved).exchange(true);
    withWriteLock([&] {
        _error = error;
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            _result[it.key()] = it.value();
        }
    });
    executeOnPromiseThread([this, rejecting] {
        QString currentError;
        QVariantMap currentResult;
        HandlerFunctions handlers;
        withReadLock([&] {
            currentError = _error;
            currentResult = _result;
            handlers = (rejecting ? _onreject : _onresolve) + _onfinally;
        });
        for (const auto& handler : handlers) {
            handler(currentError, currentResult);
        }
    });
    return self();
}

MiniPromise::Promise MiniPromise::resolve(const QString& error, const QVariantMap& result) {
    return settleWith(false, error, result);
}

MiniPromise::Promise MiniPromise::reject(const QString& error, const QVariantMap& result) {
    return settleWith(true, error, result);
}

MiniPromise::Promise MiniPromise::settle(const QString& error, const QVariantMap& result) {
    return error.isEmpty() ? resolve(error, result) : reject(error, result);
}

MiniPromise::Promise MiniPromise::addHandler(bool runNow, HandlerFunctions& list, HandlerFunction handler) {
    if (runNow) {
        executeOnPromiseThread([this, handler] { handler(getError(), getResult()); });
    } else {
        withWriteLock([&] { list << handler; });
    }
    return self();
}

MiniPromise::Promise MiniPromise::whenResolved(HandlerFunction handler) {
    return addHandler(_resolved.load(), _onresolve, std::move(handler));
}

MiniPromise::Promise MiniPromise::whenRejected(HandlerFunction handler) {
    return addHandler(_rejected.load(), _onreject, std::move(handler));
}

MiniPromise::Promise MiniPromise::whenSettled(HandlerFunction handler) {
    return addHandler(_resolved.load() || _rejected.load(), _onfinally, std::move(handler));
}

MiniPromise::Promise MiniPromise::then(SuccessFunction handler) {
    return whenResolved([handler](QString, QVariantMap result) { handler(result); });
}

MiniPromise::Promise MiniPromise::then(Promise next) {
    return whenResolved([next](QString error, QVariantMap result) { next->resolve(error, result); });
}

MiniPromise::Promise MiniPromise::fail(Promise next) {
    return whenRejected([next](QString error, QVariantMap result) { next->reject(error, result); });
}

MiniPromise::Promise MiniPromise::seedResult(const QVariantMap& seed) {
    withWriteLock([&] {
        for (auto it = seed.cbegin(); it != seed.cend(); ++it) {
            if (!_result.contains(it.key())) {
                _result[it.key()] = it.value();
            }
        }
    });
    return self();
}

QString MiniPromise::getError() const {
    return withReadLock([this] { return _error; });
}

QVariantMap MiniPromise::getResult() const {
    return withReadLock([this] { return _result; });
}

int MiniPromise::getPendingHandlerCount() const {
    return withReadLock([this] { return _onresolve.size() + _onreject.size() + _onfinally.size(); });
}

QString MiniPromise::getStateString() const {
    if (_rejected.load()) {
        return QStringLiteral("rejected");
    }
    if (_resolved.load()) {
        return QStringLiteral("resolved");
    }
    return getPendingHandlerCount() ? QStringLiteral("pending") : QStringLiteral("unknown");
}
