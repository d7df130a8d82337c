// The identity record: sequence numbers with their 27-bit wrap, flags, names and cut records.

#include <QtCore/QDataStream>
#include <QtTest/QSignalSpy>

#include <AvatarData.h>

#include "TestHome.h"

namespace {

QByteArray identity(qint32 sequence, const QString& name, qint32 flags, const QString& sessionName = QString()) {
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream << QUuid("{11111111-2222-3333-4444-555555555555}") << sequence << name << sessionName << flags;
    return record;
}

bool applyIdentity(AvatarData& avatar, const QByteArray& record, bool* updated = nullptr, bool* named = nullptr) {
    QDataStream stream(record);
    bool identityUpdated = false;
    bool nameUpdated = false;
    const bool read = avatar.readIdentity(stream, identityUpdated, nameUpdated);
    if (updated)
        *updated = identityUpdated;
    if (named)
        *named = nameUpdated;
    return read;
}

} // namespace

class AvatarIdentityTests : public QObject {
    Q_OBJECT
private slots:
    void sequenceOrder_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("newer");
        QTest::newRow("wrap: 0 follows the top") << 0x7FFFFFF << 0 << true;
        QTest::newRow("older") << 9 << 5 << false;
        QTest::newRow("repeated") << 9 << 9 << false;
        QTest::newRow("next") << 9 << 10 << true;
        QTest::newRow("top is not newer than 0") << 0 << 0x7FFFFFF << false;
        QTest::newRow("out of range clamps to the top") << 3 << 0x7FFFFFFF << false;
    }
    void sequenceOrder() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, newer);
        AvatarData avatar;
        bool updated = false;
        bool named = false;
        QVERIFY(applyIdentity(avatar, identity(first, QStringLiteral("first"), 2), &updated, &named));
        QVERIFY(updated && named); // the first identity applies whatever its number
        QVERIFY(applyIdentity(avatar, identity(second, QStringLiteral("second"), 2), &updated, &named));
        QCOMPARE(avatar.getDisplayName(), newer ? QStringLiteral("second") : QStringLiteral("first"));
        QCOMPARE(named, newer);
    }

    void firstIdentityAtZero() {
        AvatarData avatar;
        QVERIFY(applyIdentity(avatar, identity(0, QStringLiteral("zero"), 2)));
        QCOMPARE(avatar.getDisplayName(), QStringLiteral("zero"));
        QCOMPARE(avatar.getIdentitySequence(), 0);
    }

    void flags() {
        AvatarData avatar;
        avatar.setSkeletonModelURL(QUrl(QStringLiteral("https://models.example/a.fst")));
        QSignalSpy snapping(&avatar, &AvatarData::lookAtSnappingChanged);
        bool updated = false;
        QVERIFY(applyIdentity(avatar, identity(1, QString(), 7), &updated));
        QVERIFY(updated);
        QVERIFY(avatar.isReplicated() && avatar.getLookAtSnappingEnabled() && avatar.isVerifyFailed());
        QVERIFY(avatar.getSkeletonModelURL().toString().endsWith(QLatin1String("verifyFailed.fst")));
        QVERIFY(applyIdentity(avatar, identity(2, QString(), 0), &updated));
        QVERIFY(updated);
        QVERIFY(!avatar.isReplicated() && !avatar.getLookAtSnappingEnabled() && !avatar.isVerifyFailed());
        QCOMPARE(snapping.count(), 1);
        QCOMPARE(avatar.getSkeletonModelURL(), QUrl(QStringLiteral("https://models.example/a.fst")));
    }

    void writeReadsBack() {
        AvatarData sender;
        sender.setSessionUUID(QUuid::createUuid());
        sender.setDisplayName(QStringLiteral("Ünïcode ☃"));
        sender.setLookAtSnappingEnabled(false);
        QVERIFY(sender.isIdentityDirty());
        sender.advanceIdentitySequence();
        QCOMPARE(sender.getIdentitySequence(), 1);
        AvatarData receiver;
        QVERIFY(applyIdentity(receiver, sender.writeIdentity(true)));
        QCOMPARE(receiver.getDisplayName(), QStringLiteral("Ünïcode ☃"));
        QVERIFY(receiver.isReplicated());
        QVERIFY(!receiver.getLookAtSnappingEnabled());
    }

    void namesAreCapped() {
        AvatarData avatar;
        QVERIFY(applyIdentity(avatar, identity(1, QString(5000, QLatin1Char('x')), 2)));
        QCOMPARE(avatar.getDisplayName().size(), MAX_DISPLAY_NAME_LENGTH);
    }

    void cutRecordsChangeNothing() {
        const QByteArray record = identity(4, QStringLiteral("name"), 7);
        for (int size = 0; size < record.size(); ++size) {
            AvatarData avatar;
            QVERIFY(!applyIdentity(avatar, record.left(size)));
            QVERIFY(avatar.getDisplayName().isEmpty());
            QVERIFY(!avatar.isReplicated());
            // Still the first identity afterwards.
            QVERIFY(applyIdentity(avatar, identity(0, QStringLiteral("later"), 2)));
            QCOMPARE(avatar.getDisplayName(), QStringLiteral("later"));
        }
        // A length far beyond the record.
        QByteArray huge = record;
        huge[20] = char(0x7f);
        AvatarData avatar;
        QVERIFY(!applyIdentity(avatar, huge));
    }
};

ZORB_TEST_MAIN(AvatarIdentityTests)
#include "AvatarIdentityTests.moc"
