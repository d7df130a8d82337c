#include "Tracer.h"

#include <chrono>
#include <iterator>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "FileUtils.h"
#include "Gzip.h"
#include "SharedLogging.h"

namespace tracerDetail {
// How many tracers are switched on: lets spans skip the registry entirely while nothing traces.
std::atomic<int> tracersEnabled{0};

// Asked once: every event carries it, and asking the system each time costs a system call.
std::int64_t processId() {
    static const std::int64_t pid = QCoreApplication::applicationPid();
    return pid;
}

QByteArray traceText(const std::vector<tracing::TraceRecord>& records) {
    QByteArray text("[\n");
    bool first = true;
    for (const auto& record : records) {
        QJsonObject object;
        object.insert(QStringLiteral("name"), record.name);
        object.insert(QStringLiteral("cat"), QString::fromUtf8(record.category ? record.category->categoryName() : ""));
        object.insert(QStringLiteral("ph"), QString(QLatin1Char(record.phase)));
        object.insert(QStringLiteral("ts"), qint64(record.timestamp));
        object.insert(QStringLiteral("pid"), qint64(record.processId));
        object.insert(QStringLiteral("tid"), qint64(record.threadId));
        if (!record.id.isEmpty()) {
            object.insert(QStringLiteral("id"), record.id);
        }
        if (!record.args.isEmpty()) {
            object.insert(QStringLiteral("args"), QJsonObject::fromVariantMap(record.args));
        }
        for (auto it = record.extra.cbegin(); it != record.extra.cend(); ++it) {
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
        }
        if (!first) {
            text += ",\n";
        }
        first = false;
        text += QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    text += "\n]";
    return text;
}
} // namespace tracerDetail

namespace tracing {

std::int64_t traceTimestamp() {
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 1000;
}

Tracer::~Tracer() {
    if (_enabled.exchange(false)) {
        tracerDetail::tracersEnabled.fetch_sub(1);
    }
}

void Tracer::startTracing() {
    QMutexLocker lock(&_eventsMutex);
    if (isEnabled()) {
        qWarning() << "Tried to enable tracer, but already enabled";
        return;
    }
    _events.clear();
    _enabled.store(true, std::memory_order_release);
    tracerDetail::tracersEnabled.fetch_add(1);
}

void Tracer::stopTracing() {
    QMutexLocker lock(&_eventsMutex);
    if (!isEnabled()) {
        qWarning() << "Cannot stop tracing, already disabled";
        return;
    }
    _enabled.store(false, std::memory_order_release);
    tracerDetail::tracersEnabled.fetch_sub(1);
}

void Tracer::traceEvent(const QLoggingCategory& category, const QString& name, char phase, const QString& id,
                        const QVariantMap& args, const QVariantMap& extra) {
    if (!isEnabled() && phase != 'M') {
        return;
    }
    traceEvent(category, name, phase, traceTimestamp(), id, args, extra);
}

void Tracer::traceEvent(const QLoggingCategory& category, const QString& name, char phase, std::int64_t timestamp,
                        const QString& id, const QVariantMap& args, const QVariantMap& extra) {
    if (!isEnabled() && phase != 'M') {
        return;
    }
    TraceRecord record{id,
                       name,
                       phase,
                       timestamp,
                       tracerDetail::processId(),
                       static_cast<std::int64_t>(reinterpret_cast<quintptr>(QThread::currentThreadId())),
                       &category,
                       args,
                       extra};
    QMutexLocker lock(&_eventsMutex);
    if (phase == 'M') {
        _metadataEvents.push_back(std::move(record));
    } else {
        _events.push_back(std::move(record));
    }
}

void Tracer::writeTrace(const QString& path) {
    // The name may come from a script: it stays inside the Documents folder.
    const QString fullPath = safeDocumentsRelativePath(replaceDateTimeTokens(path));
    if (fullPath.isEmpty() || !prepareFileForWriting(fullPath)) {
        return;
    }
    // The file is opened before the events leave the tracer, so that a file that cannot be written
    // costs no events.
    QFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(sharedLog).noquote().nospace() << "failed to open file '" << fullPath << "'";
        return;
    }

    std::vector<TraceRecord> records;
    std::size_t taken = 0;
    {
        QMutexLocker lock(&_eventsMutex);
        records.swap(_events);
        taken = records.size();
        records.insert(records.end(), _metadataEvents.cbegin(), _metadataEvents.cend());
    }

    QByteArray bytes = tracerDetail::traceText(records);
    bool written = false;
    if (fullPath.endsWith(QLatin1String(".gz"))) {
        QByteArray compressed;
        if (gzip(bytes, compressed, -1)) {
            bytes = compressed;
        } else {
            qCDebug(sharedLog).noquote().nospace() << "failed to compress trace for '" << fullPath << "'";
            bytes.clear();
        }
    }
    if (!bytes.isEmpty()) {
        written = file.write(bytes) == bytes.size() && file.flush();
        if (!written) {
            qCDebug(sharedLog).noquote().nospace() << "failed to write file '" << fullPath << "'";
        }
    }
    file.close();
    if (written) {
        return;
    }

    // Nothing usable reached the file: drop it and give the events back, ahead of any recorded since.
    file.remove();
    records.resize(taken);
    QMutexLocker lock(&_eventsMutex);
    _events.insert(_events.begin(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

} // namespace tracing

bool tracingEnabled() {
    if (tracerDetail::tracersEnabled.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    if (!DependencyManager::isSet<tracing::Tracer>()) {
        return false;
    }
    auto tracer = DependencyManager::get<tracing::Tracer>();
    return tracer && tracer->isEnabled();
}
