#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetMessage.h>
#include <AssetReplies.h>
#include <AssetUtils.h>

#include "TestHome.h"

namespace {
template <typename T>
QByteArray le(T value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof(T));
}
QByteArray str(const QByteArray& utf8) {
    return le<quint32>(quint32(utf8.size())) + utf8;
}
const QByteArray HASH(32, '\xab');

QByteArray getReply(quint8 code, qint64 length, const QByteArray& data) {
    QByteArray out = HASH + le<quint32>(7) + le<quint8>(code);
    if (code == 0) {
        out += le<qint64>(length) + data;
    }
    return out;
}
QByteArray getMappingBody(bool redirected) {
    return HASH + le<quint8>(redirected ? 1 : 0) + (redirected ? str("/target/path") : QByteArray());
}
QByteArray getAllBody() {
    return le<qint32>(2) + str("/a.txt") + HASH + le<quint32>(4) + str("/b.txt") + HASH + le<quint32>(5) +
           str("baking failed");
}

// A node layer that records nothing and sends into the void; replies are handed in directly.
class SilentLink : public AssetServerLink {
public:
    AssetNodePointer node{new QObject()};
    AssetNodePointer soloAssetServer() override { return node; }
    bool isAssetServer(const AssetNodePointer& n) const override { return n == node; }
    qint64 sendPacket(AssetPacketType::Type, const QByteArray& payload, const AssetNodePointer&) override {
        return payload.size();
    }
    qint64 sendPacketList(AssetPacketType::Type, const QByteArray& payload, const AssetNodePointer&) override {
        return payload.size();
    }
};
} // namespace

class AssetRepliesTests : public QObject {
    Q_OBJECT
private slots:
    void everyTruncationIsRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("get reply header") << 0 << getReply(0, 5, QByteArray());
        QTest::newRow("get reply header, error") << 0 << getReply(1, 0, QByteArray());
        QTest::newRow("upload reply") << 1 << (le<quint32>(7) + le<quint8>(0) + HASH);
        QTest::newRow("info reply") << 2 << (le<quint32>(7) + HASH + le<quint8>(0) + le<qint64>(10));
        QTest::newRow("mapping reply header") << 3 << (le<quint32>(7) + le<quint8>(0));
        QTest::newRow("get mapping") << 4 << getMappingBody(false);
        QTest::newRow("get mapping, redirected") << 4 << getMappingBody(true);
        QTest::newRow("get all mappings") << 5 << getAllBody();
    }
    void everyTruncationIsRefused() {
        QFETCH(int, kind);
        QFETCH(QByteArray, reply);
        auto read = [kind](const QByteArray& bytes) {
            AssetMessage message(bytes);
            AssetReplies::GetReplyHeader get;
            AssetReplies::UploadReply upload;
            AssetReplies::GetInfoReply info;
            AssetReplies::ReplyHeader header;
            AssetReplies::GetMappingReply mapping;
            AssetUtils::Mappings mappings;
            switch (kind) {
            case 0:
                return AssetReplies::readGetReplyHeader(message, get) == AssetReplies::Ok;
            case 1:
                return AssetReplies::readUploadReply(message, upload) == AssetReplies::Ok;
            case 2:
                return AssetReplies::readGetInfoReply(message, info) == AssetReplies::Ok;
            case 3:
                return AssetReplies::readReplyHeader(message, header) == AssetReplies::Ok;
            case 4:
                return AssetReplies::readGetMappingBody(message, mapping);
            default:
                return AssetReplies::readGetAllMappingsBody(message, mappings);
            }
        };
        QVERIFY(read(reply));
        for (int length = 0; length < reply.size(); ++length) {
            QVERIFY2(!read(reply.left(length)),
                     qPrintable(QString("accepted %1 of %2 bytes").arg(length).arg(reply.size())));
        }
    }

    void readsWhatTheServerSent() {
        AssetMessage getAll(getAllBody());
        AssetUtils::Mappings mappings;
        QVERIFY(AssetReplies::readGetAllMappingsBody(getAll, mappings));
        QCOMPARE(mappings.size(), 2);
        QCOMPARE(mappings["/a.txt"].hash, QString("ab").repeated(32));
        QCOMPARE(mappings["/b.txt"].status, AssetUtils::Error);
        QCOMPARE(mappings["/b.txt"].bakingErrors, QString("baking failed"));

        AssetMessage redirected(getMappingBody(true));
        AssetReplies::GetMappingReply reply;
        QVERIFY(AssetReplies::readGetMappingBody(redirected, reply));
        QVERIFY(reply.wasRedirected);
        QCOMPARE(reply.redirectedPath, QString("/target/path"));
    }

    void countsTheReplyCannotHold_data() {
        QTest::addColumn<qint32>("count");
        QTest::newRow("negative") << qint32(-1);
        QTest::newRow("more than the bytes hold") << qint32(1000000);
        QTest::newRow("one more than sent") << qint32(3);
    }
    void countsTheReplyCannotHold() {
        QFETCH(qint32, count);
        QByteArray body = getAllBody();
        body.replace(0, 4, le<qint32>(count));
        AssetMessage message(body);
        AssetUtils::Mappings mappings{{"/kept", {}}};
        QVERIFY(!AssetReplies::readGetAllMappingsBody(message, mappings));
        QCOMPARE(mappings.size(), 1);
    }

    void lengthLongerThanAStringHolds() {
        AssetMessage message(le<quint32>(0xFFFFFFFF) + "abc");
        QString text;
        QVERIFY(!message.readString(text));
        QCOMPARE(message.getPosition(), qint64(0));
    }

    void errorCodesPassThrough_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("not found") << 1;
        QTest::newRow("bad range") << 2;
        QTest::newRow("five") << 5;
        QTest::newRow("two hundred") << 200;
    }
    void errorCodesPassThrough() {
        QFETCH(int, code);
        AssetMessage message(getReply(quint8(code), 0, QByteArray()));
        AssetReplies::GetReplyHeader header;
        QCOMPARE(AssetReplies::readGetReplyHeader(message, header), AssetReplies::Ok);
        QCOMPARE(int(header.error), code);
        QCOMPARE(header.length, qint64(0));
        QCOMPARE(message.getBytesLeftToRead(), qint64(0));
    }

    void clientSurvivesMalformedReplies() {
        AssetClient client;
        auto link = std::make_shared<SilentLink>();
        client.setServerLink(link);
        int dataCalls = 0;
        bool responded = true;
        const MessageID id = client.fetchAsset(
            QString(64, 'a'), 0, 0,
            [&](bool received, AssetUtils::AssetServerError, const QByteArray&) {
                ++dataCalls;
                responded = received;
            },
            nullptr);
        // Too short to say which request it answers: dropped, the request still waits.
        client.handleAssetGetReply(AssetMessagePointer::create(QByteArray(10, 'x')), link->node);
        QCOMPARE(dataCalls, 0);
        // Its identifier but a cut-off length: the request fails.
        QByteArray cut = HASH + le<quint32>(id) + le<quint8>(0) + QByteArray(3, '\0');
        client.handleAssetGetReply(AssetMessagePointer::create(cut), link->node);
        QCOMPARE(dataCalls, 1);
        QVERIFY(!responded);
        QCOMPARE(client.trackedNodeCount(), 0);

        // A complete reply holding fewer bytes than it announced.
        const MessageID second = client.fetchAsset(
            QString(64, 'a'), 0, 0,
            [&](bool received, AssetUtils::AssetServerError, const QByteArray&) {
                ++dataCalls;
                responded = received;
            },
            nullptr);
        client.handleAssetGetReply(
            AssetMessagePointer::create(getReply(0, 100, "short").replace(32, 4, le<quint32>(second))), link->node);
        QCOMPARE(dataCalls, 2);
        QVERIFY(!responded);

        // A reply for a node that asked nothing is dropped.
        client.handleAssetMappingOperationReply(AssetMessagePointer::create(le<quint32>(99) + le<quint8>(0)),
                                                AssetNodePointer(new QObject()));
        client.handleAssetUploadReply(AssetMessagePointer::create(QByteArray(2, 'x')), link->node);
        client.handleAssetGetInfoReply(AssetMessagePointer::create(QByteArray(50, 'x')), link->node);
        QCOMPARE(client.trackedNodeCount(), 0);
    }
};

ZORB_TEST_MAIN(AssetRepliesTests)
#include "AssetRepliesTests.moc"
