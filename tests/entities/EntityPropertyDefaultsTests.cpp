#include <cstring>

#include <QtCore/QDataStream>

#include "EntityPropertyDefaults.h"
#include "TestHome.h"

class EntityPropertyDefaultsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyVoxelData() {
        const QByteArray blob = makeEmptyVoxelData(2, 3, 4);
        QCOMPARE(blob.left(6), QByteArray::fromHex("000200030004"));
        QDataStream reader(blob);
        quint16 x, y, z;
        QByteArray compressed;
        reader >> x >> y >> z >> compressed;
        QCOMPARE(reader.status(), QDataStream::Ok);
        QVERIFY(reader.atEnd());
        QCOMPARE(qUncompress(compressed), QByteArray(24, '\0'));
        // Sizes that multiply past 16 bits are not cut.
        QCOMPARE(qUncompress(makeEmptyVoxelData(300, 300, 1).mid(10)).size(), 90000);
        QCOMPARE(DEFAULT_VOXEL_DATA, makeEmptyVoxelData(16, 16, 16));
    }

    void otherDefaults() {
        uint32_t bits;
        memcpy(&bits, &NAN_FLOAT, 4);
        QCOMPARE(bits, 0xffc00000u);
        QCOMPARE(DEFAULT_EMIT_ORIENTATION.x, std::sin(-PI / 4.0f));
        QVERIFY(std::abs(DEFAULT_EMIT_ORIENTATION.w - std::cos(-PI / 4.0f)) < 1e-6f);
        QVERIFY(DEFAULT_WEB_USER_AGENT.contains("Chrome/83.0.4103.122 Mobile Safari/537.36"));
    }
};

ZORB_TEST_MAIN(EntityPropertyDefaultsTests)
#include "EntityPropertyDefaultsTests.moc"
