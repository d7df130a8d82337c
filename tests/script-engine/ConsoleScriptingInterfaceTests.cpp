// The console object: levels, groups per script, assertions, timers, traces and clearing.

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <ScriptManager.h>

#include "ScriptRunner.h"
#include "TestHome.h"

namespace {

// What a script's console wrote, without the manager's own start and stop lines.
QStringList consoleLines(const zorb::test::MessageLog& log) {
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (!line.startsWith(QLatin1String("info: Script Engine"))) {
            lines.append(line);
        }
    }
    return lines;
}

QStringList runToEnd(const QString& script) {
    zorb::test::ScriptRunner runner(script + QStringLiteral("\nprint('end');"));
    runner.start();
    QElapsedTimer waited;
    waited.start();
    while (!consoleLines(runner.log).contains(QStringLiteral("log: end")) && waited.elapsed() < 10000) {
        QTest::qWait(10);
    }
    QStringList lines = consoleLines(runner.log);
    lines.removeAll(QStringLiteral("log: end"));
    return lines;
}

} // namespace

class ConsoleScriptingInterfaceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("levels") << "console.log('a', 1, true); console.info('i'); console.debug('d');"
                                   "console.warn('w'); console.error('e'); console.exception('x');"
                                << QStringList{"log: a 1 true", "info: i", "log: d", "warn: w", "error: e", "error: x"};
        QTest::newRow("no arguments") << "console.log();" << QStringList{"log: "};
        QTest::newRow("groups") << "console.group('g1'); console.log('in1'); console.groupCollapsed('g2');"
                                   "console.log('in2'); console.debug('flat'); console.groupEnd(); console.log('back');"
                                   "console.groupEnd(); console.groupEnd(); console.log('out');"
                                << QStringList{"log: g1",   "log:     in1",  "log:     g2", "log:         in2",
                                               "log: flat", "log:     back", "log: out"};
        QTest::newRow("assert") << "console.assert(false, 'x', 'y'); console.assert(false); console.assert();"
                                   "console.assert(true, 'never');"
                                << QStringList{"error: Assertion failed :  x y", "error: Assertion failed",
                                               "error: Assertion failed"};
        QTest::newRow("timer labels") << "console.time('t'); console.timeEnd('nope');"
                                      << QStringList{"log: t: Timer started", "error: No such label found nope"};
        QTest::newRow("returns null") << "print(console.log('x') === null, console.group('g') === null);"
                                      << QStringList{"log: x", "log: g", "log: true true"};
    }
    void lines() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QCOMPARE(runToEnd(script), expected);
    }

    void timeEndReportsElapsed() {
        const QStringList lines =
            runToEnd("console.time('t'); var s = Date.now(); while (Date.now() - s < 30) {} console.timeEnd('t');"
                     "console.timeEnd('t');");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("log: t: Timer started"));
        QVERIFY2(QRegularExpression("^log: t: (\\d+)ms$").match(lines[1]).hasMatch(), qPrintable(lines[1]));
        QVERIFY(QRegularExpression("^log: t: (\\d+)ms$").match(lines[1]).captured(1).toInt() >= 30);
        QCOMPARE(lines[2], QStringLiteral("error: No such label found t"));
    }

    void traceListsFrames() {
        const QStringList lines =
            runToEnd("function inner() { console.trace(); } function outer() { inner(); } outer();");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("log: \n[Stacktrace]\n    "), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains("inner") && lines[0].contains("outer"), qPrintable(lines[0]));
    }

    // A group one script leaves open indents none of another script's lines.
    void groupsArePerScript() {
        zorb::test::ScriptRunner first(QStringLiteral("console.group('left open'); print('opened');"));
        first.start();
        QTRY_VERIFY(first.log.printed().contains("opened"));
        QCOMPARE(runToEnd("console.log('plain');"), QStringList{"log: plain"});
    }

    void clearAsksTheWindow() {
        zorb::test::ScriptRunner runner(QStringLiteral("console.clear();"));
        QSignalSpy cleared(runner.manager.get(), &ScriptManager::clearDebugWindow);
        runner.start();
        QTRY_COMPARE(cleared.count(), 1);
    }
};

ZORB_TEST_MAIN(ConsoleScriptingInterfaceTests)
#include "ConsoleScriptingInterfaceTests.moc"
