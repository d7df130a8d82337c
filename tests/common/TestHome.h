#pragma once

// Every test runs with its own empty home: settings, logs and data never touch the real user's
// files, and tests don't see each other's.

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QtTest>

// CI runs the suite several tests to a core, with software GL beside them: a wait that ends in
// milliseconds here can take seconds there. The waits still end as soon as their condition holds.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define ZORB_TEST_WAIT_MS 30000
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ZORB_TEST_WAIT_MS)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ZORB_TEST_WAIT_MS)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ZORB_TEST_WAIT_MS)

namespace zorb::test {

class IsolatedHome {
public:
    IsolatedHome() {
        const QByteArray root = _dir.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        qunsetenv("VANTRE_LOG_OPTIONS");
        QStandardPaths::setTestModeEnabled(true);
    }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

} // namespace zorb::test

#define ZORB_TEST_MAIN_WITH(AppType, TestObject)                                                                       \
    int main(int argc, char** argv) {                                                                                  \
        zorb::test::IsolatedHome home;                                                                                 \
        AppType app(argc, argv);                                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#define ZORB_TEST_MAIN(TestObject) ZORB_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define ZORB_TEST_GUI_MAIN(TestObject) ZORB_TEST_MAIN_WITH(QGuiApplication, TestObject)
