#include "MiniPromise.h"

#include <QtCore/QThread>

#include "SharedLogging.h"

MiniPromise::MiniPromise() {
    static const bool registered = [] {
        qRegisterMetaType<std::function<void()>>();
        qRegisterMetaType<MiniPromise::Promise>("MiniPromise::Promise");
        return true;
    }();
    Q_UNUSED(registered);
}

void MiniPromise::executeOnPromiseThread(std::function<void()> function, MiniPromise::Promise root) {
    Q_UNUSED(root);
    if (QThread::currentThread() == thread()) {
        function();
        return;
    }
    // A promise no shared pointer holds cannot be kept alive across the queue; the call is dropped
    // rather than thrown out of whatever slot made it.
    Promise self = weak_from_this().lock();
    if (!self) {
        qCWarning(sharedLog) << "MiniPromise::executeOnPromiseThread -- promise is not shared-owned, call dropped";
        return;
    }
    QMetaObject::invokeMethod(this, "executeOnPromiseThread", Qt::QueuedConnection,
                              Q_ARG(std::function<void()>, function), Q_ARG(MiniPromise::Promise, self));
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
    const auto [rejected, resolved] = withReadLock([this] { return std::make_pair(_rejected, _resolved); });
    if (rejected) {
        return QStringLiteral("rejected");
    }
    if (resolved) {
        return QStringLiteral("resolved");
    }
    return getPendingHandlerCount() ? QStringLiteral("pending") : QStringLiteral("unknown");
}
