#include <atomic>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <Gzip.h>
#include <ProfileRange.h>
#include <ThresholdProfileRange.h>
#include <TraceCategories.h>
#include <Tracer.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;

namespace {
QString documents() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
QByteArray readDocument(const QString& name) {
    QFile file(documents() + "/" + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}
QJsonArray traceEvents(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning() << "not a trace:" << error.errorString() << text.left(200);
        return QJsonArray();
    }
    return document.array();
}
QStringList namesAndPhases(const QJsonArray& events) {
    QStringList seen;
    for (const QJsonValue& event : events) {
        seen << event["name"].toString() + ":" + event["ph"].toString();
    }
    return seen;
}
} // namespace

class TracerTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QDir(documents()).removeRecursively();
        QDir().mkpath(documents());
        _tracer = DependencyManager::set<tracing::Tracer>();
    }
    void cleanup() {
        QLoggingCategory::setFilterRules(QString());
        _tracer.reset();
        DependencyManager::destroy<tracing::Tracer>();
    }

    void recordFormat() {
        tracing::Tracer tracer;
        tracer.writeTrace(QStringLiteral("empty.json"));
        QCOMPARE(readDocument("empty.json"), QByteArray("[\n\n]"));

        tracer.startTracing();
        tracer.traceEvent(traceApp(), QStringLiteral("first"), 'B', 10, QStringLiteral("7"), QVariantMap{{"n", 1}},
                          QVariantMap{{"s", "x"}, {"name", "renamed"}});
        tracer.traceEvent(traceRender(), QStringLiteral("second"), 'E', 20);
        tracer.writeTrace(QStringLiteral("two.json"));
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray tid = QByteArray::number(qint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
        QCOMPARE(
            readDocument("two.json"),
            QByteArray("[\n{\"args\":{\"n\":1},\"cat\":\"trace.app\",\"id\":\"7\",\"name\":\"renamed\",\"ph\":\"B\","
                       "\"pid\":" +
                       pid + ",\"s\":\"x\",\"tid\":" + tid +
                       ",\"ts\":10},\n"
                       "{\"cat\":\"trace.render\",\"name\":\"second\",\"ph\":\"E\",\"pid\":" +
                       pid + ",\"tid\":" + tid + ",\"ts\":20}\n]"));
    }

    void startAndStopWarnWhenAlreadyThere() {
        LogCapture capture;
        _tracer->stopTracing();
        _tracer->startTracing();
        _tracer->startTracing();
        QVERIFY(_tracer->isEnabled());
        _tracer->stopTracing();
        QVERIFY(!_tracer->isEnabled());
        QStringList texts;
        for (const auto& message : capture.messages()) {
            texts << message.text;
        }
        QCOMPARE(texts,
                 (QStringList{"Cannot stop tracing, already disabled", "Tried to enable tracer, but already enabled"}));
    }

    void spansFollowTracingAndLoggingRules() {
        { ProfileRange off(traceApp(), QStringLiteral("before start"), 0xff00ff00); }
        QVERIFY(!tracingEnabled());
        _tracer->startTracing();
        QVERIFY(tracingEnabled());
        QLoggingCategory::setFilterRules(QStringLiteral("trace.render.debug=false"));
        {
            ProfileRange shown(traceApp(), QStringLiteral("shown"), 0xff00ff00, 7, QVariantMap{{"a", 1}});
            ProfileRange hidden(traceRender(), QStringLiteral("hidden"), 0xff00ff00);
        }
        _tracer->stopTracing();
        { ProfileRange after(traceApp(), QStringLiteral("after stop"), 0xff00ff00); }
        _tracer->writeTrace(QStringLiteral("spans.json"));
        const QJsonArray events = traceEvents(readDocument("spans.json"));
        QCOMPARE(namesAndPhases(events), (QStringList{"shown:B", "shown:E"}));
        QCOMPARE(events[0]["args"].toObject(), (QJsonObject{{"a", 1}, {"nv_payload", 7}}));
        QVERIFY(!events[1].toObject().contains("args"));
        QVERIFY(events[1]["ts"].toDouble() >= events[0]["ts"].toDouble());
    }

    void unregisteredTracerIsNeverAskedFor() {
        cleanup();
        LogCapture capture;
        tracing::Tracer loose;
        loose.startTracing();
        QVERIFY(!tracingEnabled());
        { ProfileRange span(traceApp(), QStringLiteral("nowhere"), 0); }
        QVERIFY(capture.messages().isEmpty());
    }

    void thresholdSpans_data() {
        QTest::addColumn<int>("thresholdMs");
        QTest::addColumn<int>("workMs");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("quick") << 2000 << 0 << false;
        QTest::newRow("slow") << 2 << 5 << true;
    }
    void thresholdSpans() {
        QFETCH(int, thresholdMs);
        QFETCH(int, workMs);
        QFETCH(bool, recorded);
        _tracer->startTracing();
        const qint64 before = tracing::traceTimestamp();
        {
            ThresholdProfileRange span(traceApp(), QStringLiteral("notify"), quint32(thresholdMs));
            QThread::msleep(workMs);
        }
        _tracer->writeTrace(QStringLiteral("threshold.json"));
        const QJsonArray events = traceEvents(readDocument("threshold.json"));
        if (!recorded) {
            QCOMPARE(events.size(), 0);
            return;
        }
        QCOMPARE(namesAndPhases(events), (QStringList{"notify:B", "notify:E"}));
        const double begin = events[0]["ts"].toDouble();
        QVERIFY(begin >= before && begin <= before + 1000 * 1000);
        QVERIFY(events[1]["ts"].toDouble() - begin >= workMs * 1000);
    }

    void metadataStaysForEveryTrace() {
        _tracer->traceEvent(traceMetadata(), QStringLiteral("thread_name"), 'M', QString(),
                            QVariantMap{{"name", "Main"}});
        _tracer->traceEvent(traceApp(), QStringLiteral("dropped while off"), 'B');
        _tracer->startTracing();
        _tracer->traceEvent(traceApp(), QStringLiteral("one"), 'B');
        _tracer->traceEvent(traceApp(), QStringLiteral("one"), 'E');
        // Written while on: what came so far, and recording carries on into an empty list.
        _tracer->writeTrace(QStringLiteral("first.json"));
        _tracer->traceEvent(traceApp(), QStringLiteral("two"), 'B');
        _tracer->stopTracing();
        _tracer->writeTrace(QStringLiteral("second.json"));
        _tracer->writeTrace(QStringLiteral("third.json"));
        QCOMPARE(namesAndPhases(traceEvents(readDocument("first.json"))),
                 (QStringList{"one:B", "one:E", "thread_name:M"}));
        QCOMPARE(namesAndPhases(traceEvents(readDocument("second.json"))), (QStringList{"two:B", "thread_name:M"}));
        QCOMPARE(namesAndPhases(traceEvents(readDocument("third.json"))), (QStringList{"thread_name:M"}));
    }

    void datedGzipTrace() {
        _tracer->startTracing();
        _tracer->traceEvent(traceApp(), QStringLiteral("zipped"), 'B');
        _tracer->writeTrace(QStringLiteral("traces/trace-{DATE}.json.gz"));
        const QString name = "traces/trace-" + QDate::currentDate().toString("yyyyMMdd") + ".json.gz";
        const QByteArray compressed = readDocument(name);
        QVERIFY2(!compressed.isEmpty(), qPrintable(name));
        QByteArray text;
        QVERIFY(gunzip(compressed, text));
        QCOMPARE(namesAndPhases(traceEvents(text)), QStringList{"zipped:B"});
    }

    // Spans recorded on other threads while traces are written land in exactly one file each, in
    // the order each thread recorded them.
    void writesWhileThreadsRecord() {
        _tracer->startTracing();
        constexpr int THREADS = 4;
        constexpr int SPANS = 2000;
        std::atomic<int> running{THREADS};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([t, &running] {
                for (int i = 0; i < SPANS; ++i) {
                    ProfileRange span(traceApp(), QString("%1-%2").arg(t).arg(i), 0);
                }
                --running;
            });
        }
        int files = 0;
        do {
            _tracer->writeTrace(QString("part-%1.json").arg(files++));
        } while (running.load() > 0);
        for (auto& thread : threads) {
            thread.join();
        }
        _tracer->writeTrace(QString("part-%1.json").arg(files++));

        QVector<QStringList> seen(THREADS);
        for (int f = 0; f < files; ++f) {
            const QJsonArray events = traceEvents(readDocument(QString("part-%1.json").arg(f)));
            for (const QJsonValue& event : events) {
                const QStringList parts = event["name"].toString().split('-');
                seen[parts[0].toInt()] << parts[1] + event["ph"].toString();
            }
        }
        for (int t = 0; t < THREADS; ++t) {
            QStringList expected;
            for (int i = 0; i < SPANS; ++i) {
                expected << QString::number(i) + "B" << QString::number(i) + "E";
            }
            QCOMPARE(seen[t], expected);
        }
    }

    // A file that cannot be written costs no events: they stay for the next write.
    void failedWritesKeepTheEvents_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("cannot open") << "proc/trace.json"
                                     << "failed to open file '" + documents() + "/proc/trace.json'";
        QTest::newRow("outside documents") << "../escape.json" << QString();
        QTest::newRow("absolute") << QDir::temp().filePath("absolute.json") << QString();
        QTest::newRow("cannot replace") << "folder"
                                        << "unable to overwrite file '" + documents() + "/folder'";
    }
    void failedWritesKeepTheEvents() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Opening anything new inside /proc fails, whoever runs the tests.
        QVERIFY(QFile::link("/proc", documents() + "/proc"));
        QVERIFY(QDir().mkpath(documents() + "/folder/inside"));
        _tracer->startTracing();
        _tracer->traceEvent(traceApp(), QStringLiteral("kept"), 'B');
        LogCapture capture;
        _tracer->writeTrace(path);
        if (!message.isEmpty()) {
            QVERIFY2(capture.texts("zorb.shared").contains(message),
                     qPrintable(capture.texts("zorb.shared").join('|')));
        }
        QVERIFY(!QFile::exists(QDir::temp().filePath("absolute.json")));
        QVERIFY(!QFile::exists(QFileInfo(documents() + "/../escape.json").absoluteFilePath()));
        _tracer->traceEvent(traceApp(), QStringLiteral("later"), 'B');
        _tracer->writeTrace(QStringLiteral("retry.json"));
        QCOMPARE(namesAndPhases(traceEvents(readDocument("retry.json"))), (QStringList{"kept:B", "later:B"}));
    }

private:
    QSharedPointer<tracing::Tracer> _tracer;
};

ZORB_TEST_MAIN(TracerTests)
#include "TracerTests.moc"
