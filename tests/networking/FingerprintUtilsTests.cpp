// Machine fingerprint against an independent Keccak, machine-ID files, and the local address guess.

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "FingerprintUtils.h"
#include "LocalAddress.h"
#include "TestHome.h"

namespace {

// The same derivation written with pycryptodome; the hash module is the argument.
const char* const PYTHON_FINGERPRINT = R"(
import sys
from Cryptodome.Hash import keccak, SHA3_256
machine_id, which = sys.argv[1].encode(), sys.argv[2]
h = keccak.new(digest_bits=256, update_after_digest=True) if which == 'keccak' else SHA3_256.new(update_after_digest=True)
h.update(machine_id + b'vantre')
for _ in range(65535):
    h.update(h.digest())
b = bytearray(h.digest()[:16])
b[6] = (b[6] & 0x0F) | 0x40
t = b.hex()
print('{%s-%s-%s-%s-%s}' % (t[:8], t[8:12], t[12:16], t[16:20], t[20:]))
)";

QString pythonFingerprint(const QString& machineID, const QString& which) {
    QProcess python;
    python.start("/usr/bin/python3", {"-c", PYTHON_FINGERPRINT, machineID, which});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        return QString("python failed: ") + python.readAllStandardError();
    }
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

InterfaceAddresses interface(bool usable, const QStringList& addresses) {
    InterfaceAddresses entry;
    entry.isUsable = usable;
    for (const QString& address : addresses) {
        entry.addresses.append(QHostAddress(address));
    }
    return entry;
}

} // namespace

using Interfaces = QList<InterfaceAddresses>;
Q_DECLARE_METATYPE(Interfaces)

class FingerprintUtilsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesIndependentKeccak();
    void versionNibble_data();
    void versionNibble();
    void machineIDFiles();
    void cachedAcrossCalls();
    void localAddress_data();
    void localAddress();
};

void FingerprintUtilsTests::matchesIndependentKeccak() {
    const QString id = "4c4c4544004b3510804a";
    const QString ours = FingerprintUtils::fingerprintTextForMachineID(id.toUtf8());
    QCOMPARE(ours, pythonFingerprint(id, "keccak"));
    // The standardised SHA3-256 pads differently: it must not match.
    const QString sha3 = pythonFingerprint(id, "sha3");
    QVERIFY2(sha3.startsWith('{') && sha3 != ours, qPrintable(sha3));
}

void FingerprintUtilsTests::versionNibble_data() {
    QTest::addColumn<QByteArray>("machineID");
    QTest::newRow("hex id") << QByteArray("0123456789abcdef0123456789abcdef");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("utf-8") << QString("machine-\u00e9").toUtf8();
}

void FingerprintUtilsTests::versionNibble() {
    QFETCH(QByteArray, machineID);
    const QString text = FingerprintUtils::fingerprintTextForMachineID(machineID);
    QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                .match(text)
                .hasMatch());
    QCOMPARE(QUuid(text).toString(), text);
}

void FingerprintUtilsTests::machineIDFiles() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    const QString empty = dir.filePath("empty");
    const QString second = dir.filePath("second");
    QFile(empty).open(QIODevice::WriteOnly);
    QFile file(second);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc123\n");
    file.close();
    QCOMPARE(FingerprintUtils::readMachineID({missing, empty, second}), QByteArray("abc123"));
    QVERIFY(FingerprintUtils::readMachineID({missing, empty}).isEmpty());
}

void FingerprintUtilsTests::cachedAcrossCalls() {
    const QUuid first = FingerprintUtils::getMachineFingerprint();
    QVERIFY(!first.isNull());
    QCOMPARE(FingerprintUtils::getMachineFingerprint(), first);
    if (!FingerprintUtils::readMachineID().isEmpty()) {
        QCOMPARE(first.toString(), FingerprintUtils::computeMachineFingerprintText());
    }
}

void FingerprintUtilsTests::localAddress_data() {
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only link-local") << Interfaces{interface(true, {"169.254.3.4"})} << "169.254.3.4";
    QTest::newRow("link-local then routable")
        << Interfaces{interface(true, {"169.254.3.4", "192.168.1.20"})} << "192.168.1.20";
    QTest::newRow("first interface wins")
        << Interfaces{interface(true, {"10.0.0.5"}), interface(true, {"192.168.1.20"})} << "10.0.0.5";
    QTest::newRow("down interface skipped")
        << Interfaces{interface(false, {"10.0.0.5"}), interface(true, {"fe80::1", "192.168.1.20"})} << "192.168.1.20";
    QTest::newRow("only loopback") << Interfaces{interface(true, {"127.0.0.1", "::1"})} << "";
    QTest::newRow("none") << Interfaces{} << "";
}

void FingerprintUtilsTests::localAddress() {
    QFETCH(Interfaces, interfaces);
    QFETCH(QString, expected);
    const QHostAddress address = guessLocalAddress(interfaces);
    QCOMPARE(address.isNull() ? QString() : address.toString(), expected);
    // The system's own list gives an IPv4 address or nothing.
    const QHostAddress system = guessLocalAddress();
    QVERIFY(system.isNull() || system.protocol() == QAbstractSocket::IPv4Protocol);
}

ZORB_TEST_MAIN(FingerprintUtilsTests)
#include "FingerprintUtilsTests.moc"
