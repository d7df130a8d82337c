#include <unistd.h>

#include "CpuMonitor.h"
#include "ProcessorLoad.h"
#include "TestHome.h"

namespace {
// A /proc/stat with the total and four processors; fields: user nice system idle iowait irq softirq steal.
QByteArray procStat(const QList<QList<qint64>>& processors) {
    QVector<qint64> total(8, 0);
    QByteArray cpus;
    for (int i = 0; i < processors.size(); ++i) {
        cpus += "cpu" + QByteArray::number(i);
        for (int f = 0; f < 8; ++f) {
            cpus += ' ' + QByteArray::number(processors[i][f]);
            total[f] += processors[i][f];
        }
        cpus += '\n';
    }
    QByteArray text = "cpu ";
    for (qint64 value : total) {
        text += ' ' + QByteArray::number(value);
    }
    return text + '\n' + cpus + "intr 12345 0 0\nctxt 999\nbtime 1700000000\n";
}
} // namespace

class ProcessorLoadTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shares() {
        ProcessorLoadSampler sampler;
        const QList<qint64> base{100, 10, 50, 1000, 20, 5, 5, 7};
        QVERIFY(sampler.sample(procStat({base, base, base, base})));
        // No previous values: every share starts at 0.
        QCOMPARE(sampler.processors().size(), 4);
        for (const auto& record : sampler.processors()) {
            QCOMPARE(record.kernelShare, 0.0f);
            QCOMPARE(record.userShare, 0.0f);
        }
        QCOMPARE(sampler.processors()[3].name, QString("cpu.3"));
        QCOMPARE(sampler.total().name, QString("cpu.total"));

        const QList<qint64> idleOnly{100, 10, 50, 1100, 30, 5, 5, 7}; // 110 idle ticks
        const QList<qint64> busy{160, 20, 70, 1000, 20, 10, 15, 50};  // 70 user, 35 kernel, steal ignored
        const QList<qint64> mixed{125, 10, 75, 1050, 20, 5, 5, 7};    // 25 user, 25 kernel, 50 idle
        QVERIFY(sampler.sample(procStat({idleOnly, busy, mixed, base})));
        const auto& cpus = sampler.processors();
        QCOMPARE(cpus[0].kernelShare, 0.0f);
        QCOMPARE(cpus[0].userShare, 0.0f);
        QCOMPARE(cpus[1].kernelShare + cpus[1].userShare, 1.0f);
        QCOMPARE(cpus[1].userShare, 70.0f / 105.0f);
        QCOMPARE(cpus[2].kernelShare, 0.25f);
        QCOMPARE(cpus[2].userShare, 0.25f);
        // Nothing happened on the fourth: no interval, no shares.
        QCOMPARE(cpus[3].kernelShare, 0.0f);
        const auto& total = sampler.total();
        QCOMPARE(total.kernelShare, float(35 + 25) / float(110 + 105 + 100));
        QCOMPARE(total.userShare, float(70 + 25) / float(110 + 105 + 100));
    }

    void malformedSamplesAreSkipped_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray good = procStat({{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no total") << good.mid(good.indexOf('\n') + 1);
        QTest::newRow("truncated line") << good.left(good.indexOf("cpu1") + 12);
        QTest::newRow("missing processor") << QByteArray(good).replace("cpu1", "cpu2");
        QTest::newRow("repeated total") << good + "cpu 1 2 3 4 5 6 7 8\n";
        QTest::newRow("huge number") << QByteArray(good).replace("cpu0 1", "cpu0 99999999999999999999");
        QTest::newRow("not a number") << QByteArray(good).replace("cpu0 1", "cpu0 x");
        QTest::newRow("negative") << QByteArray(good).replace("cpu0 1", "cpu0 -1");
    }
    void malformedSamplesAreSkipped() {
        QFETCH(QByteArray, text);
        ProcessorLoadSampler sampler;
        QVERIFY(!sampler.sample(text));
        QVERIFY(sampler.processors().isEmpty());
    }

    void liveSample() {
        ProcessorLoadSampler sampler;
        QVERIFY(sampler.sample());
        QVERIFY(sampler.sample());
        QVERIFY(!sampler.processors().isEmpty());
        const auto& total = sampler.total();
        QVERIFY(total.kernelShare >= 0.0f && total.kernelShare + total.userShare <= 1.0f);
    }

    void processStat_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("kernel");
        QTest::addColumn<qint64>("user");
        QTest::newRow("plain") << QByteArray("42 (interface) S 1 42 42 0 -1 4194560 100 0 0 0 17 5 0 0 20 0 9 0")
                               << true << qint64(5) << qint64(17);
        QTest::newRow("name with blanks and parentheses")
            << QByteArray("42 (a) b (c) R 1 42 42 0 -1 4194560 100 0 0 0 300 200 0 0") << true << qint64(200)
            << qint64(300);
        QTest::newRow("truncated") << QByteArray("42 (interface) S 1 42 42 0 -1") << false << qint64(0) << qint64(0);
        QTest::newRow("no name") << QByteArray("42 interface S") << false << qint64(0) << qint64(0);
    }
    void processStat() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qint64, kernel);
        QFETCH(qint64, user);
        int64_t parsedKernel = 0;
        int64_t parsedUser = 0;
        QCOMPARE(parseProcessStat(text, parsedKernel, parsedUser), valid);
        QCOMPARE(qint64(parsedKernel), kernel);
        QCOMPARE(qint64(parsedUser), user);
    }

    void processShares() {
        CpuMonitor monitor;
        monitor.setProcessorCount(2);
        float system = -1.0f;
        float user = -1.0f;
        QVERIFY(!monitor.sampleProcess(100, 200, 5'000'000, system, user));
        const double ticks = double(sysconf(_SC_CLK_TCK));
        // One second later, with a tick-rate's worth of kernel time: 50 % of two processors.
        QVERIFY(monitor.sampleProcess(100 + qint64(ticks), 200, 6'000'000, system, user));
        QCOMPARE(system, 50.0f);
        QCOMPARE(user, 0.0f);
        // No time between samples: skipped, nothing non-finite recorded.
        QVERIFY(!monitor.sampleProcess(500, 500, 6'000'000, system, user));
        QCOMPARE(system, 50.0f);
    }

    void threadPoolSizes_data() {
        QTest::addColumn<int>("ideal");
        QTest::addColumn<int>("pluginReserved");
        QTest::addColumn<int>("size");
        QTest::newRow("8, desktop") << 8 << 1 << 5;
        QTest::newRow("8, head-mounted") << 8 << 2 << 4;
        QTest::newRow("4, desktop: at least 2") << 4 << 1 << 2;
        QTest::newRow("8, no plug-in") << 8 << 0 << 6;
    }
    void threadPoolSizes() {
        QFETCH(int, ideal);
        QFETCH(int, pluginReserved);
        QFETCH(int, size);
        QCOMPARE(threadPoolSizeFor(ideal, pluginReserved), size);
    }

    void monitorStartsOnlyWithTracingOnAtTheFirstCall() {
        QObject owner;
        QLoggingCategory::setFilterRules("trace.app.debug=false");
        QVERIFY(!CpuMonitor::startOnce(&owner));
        QLoggingCategory::setFilterRules("trace.app.debug=true");
        QVERIFY(!CpuMonitor::startOnce(&owner));
        QVERIFY(!owner.findChild<QThread*>("cpuMonitorThread"));
    }
};

ZORB_TEST_MAIN(ProcessorLoadTests)
#include "ProcessorLoadTests.moc"
