#include <QtTest/QtTest>

#include <v8-version.h>
#include <v8.h>

// Another Node.js's headers may sit in the default include path; the script engine is written
// against the V8 of Debian's libnode.
static_assert(V8_MAJOR_VERSION == 10 && V8_MINOR_VERSION == 2, "V8 10.2 from Debian's libnode expected");

class LibNodeTests : public QObject {
    Q_OBJECT
private slots:
    void linksTheHeadersVersion() {
        const QString version = QString::fromLatin1(v8::V8::GetVersion());
        QVERIFY2(version.startsWith(QStringLiteral("%1.%2.").arg(V8_MAJOR_VERSION).arg(V8_MINOR_VERSION)),
                 qPrintable(version));
    }
};

QTEST_GUILESS_MAIN(LibNodeTests)
#include "LibNodeTests.moc"
