// The entity-script server client through a fake transport: the bytes of each packet, replies
// paired with their questions, truncated and misdirected replies, a lost server, many askers.

#include <thread>

#include <QtCore/QDataStream>
#include <QtCore/QMutex>
#include <QtTest/QtTest>

#include <EntityScriptClient.h>
#include <NodeType.h>

#include "StatusAnswer.h"
#include "TestHome.h"

using Answer = zorb::test::StatusAnswer;
using zorb::test::recorder;

namespace {

class FakeTransport : public EntityScriptTransport {
public:
    struct Sent {
        QUuid node;
        int kind;
        QByteArray payload;
    };
    QUuid entityScriptServer() override { return server; }
    bool hasNode(const QUuid& node) override { return node == client; }
    bool ownNodeIsEntityScriptServer() override { return isServer; }
    bool send(const QUuid& node, Kind kind, const QByteArray& payload) override {
        QMutexLocker lock(&mutex);
        sent.append({node, kind, payload});
        return !failSends;
    }
    QUuid server{QUuid::createUuid()};
    QUuid client{QUuid::createUuid()};
    bool isServer{false};
    bool failSends{false};
    QMutex mutex;
    QList<Sent> sent;
};

QByteArray reply(MessageID id, int flag, int status = 0, const QByteArray& error = QByteArray()) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << id << static_cast<quint8>(flag);
    if (flag) {
        stream << static_cast<qint32>(status) << static_cast<quint32>(error.size());
        stream.writeRawData(error.constData(), error.size());
    }
    return bytes;
}

const QUuid ENTITY("{01020304-0506-0708-090a-0b0c0d0e0f10}");
const QByteArray ENTITY_BYTES = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");

} // namespace

class EntityScriptClientTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        _transport = std::make_shared<FakeTransport>();
        _client = std::make_unique<EntityScriptClient>(_transport);
    }

    void packetBytes() {
        Answer first, second;
        QCOMPARE(_client->getEntityServerScriptStatus(ENTITY, recorder(first)), MessageID(1));
        QCOMPARE(_client->getEntityServerScriptStatus(ENTITY, recorder(second)), MessageID(2));
        QVERIFY(_client->sendReloadServerScripts(ENTITY));
        _client->sendEntityServerMethodCall(ENTITY, "go", {});
        _client->sendEntityServerMethodCall(ENTITY, "go", {"a", "bé", ""});
        const QList<QByteArray> expected{
            QByteArray::fromHex("01000000") + ENTITY_BYTES,
            QByteArray::fromHex("02000000") + ENTITY_BYTES,
            ENTITY_BYTES,
            ENTITY_BYTES + QByteArray::fromHex("02000000") + "go" + QByteArray::fromHex("0000"),
            ENTITY_BYTES + QByteArray::fromHex("02000000") + "go" + QByteArray::fromHex("0300") +
                QByteArray::fromHex("01000000") + "a" + QByteArray::fromHex("03000000") + "b\xc3\xa9" +
                QByteArray::fromHex("00000000"),
        };
        const QList<int> kinds{75, 75, 77, 92, 92};
        QCOMPARE(_transport->sent.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(_transport->sent[i].node, _transport->server);
            QCOMPARE(_transport->sent[i].kind, kinds[i]);
            QCOMPARE(_transport->sent[i].payload.toHex(), expected[i].toHex());
        }
        // Each question is answered by the reply with its own ID only.
        _client->handleGetScriptStatusReply(reply(2, 1, EntityScriptStatus::RUNNING, "ok"), _transport->server);
        QCOMPARE(first.calls, 0);
        QCOMPARE(second.calls, 1);
        QVERIFY(second.received && second.running);
        QCOMPARE(second.status, int(EntityScriptStatus::RUNNING));
        QCOMPARE(second.error, QString("ok"));
        _client->handleGetScriptStatusReply(reply(1, 0), _transport->server);
        QCOMPARE(first.calls, 1);
        QVERIFY(first.received && !first.running);
        QCOMPARE(first.status, int(EntityScriptStatus::ERROR_LOADING_SCRIPT));
    }

    void noServerOrFailedSend() {
        Answer answer;
        _transport->failSends = true;
        QCOMPARE(_client->getEntityServerScriptStatus(ENTITY, recorder(answer)), MessageID(0));
        QCOMPARE(answer.calls, 1);
        QVERIFY(!answer.received);
        QVERIFY(!_client->sendReloadServerScripts(ENTITY));
        _transport->failSends = false;
        _transport->sent.clear();
        _transport->server = QUuid();
        QCOMPARE(_client->getEntityServerScriptStatus(ENTITY, recorder(answer)), MessageID(0));
        QCOMPARE(answer.calls, 2);
        QVERIFY(!_client->sendReloadServerScripts(ENTITY));
        _client->sendEntityServerMethodCall(ENTITY, "m", {});
        // A client is no entity-script server: it calls no other client's scripts.
        _client->sendEntityClientMethodCall(_transport->client, ENTITY, "m", {});
        QCOMPARE(_transport->sent.size(), 0);
        _transport->isServer = true;
        _client->sendEntityClientMethodCall(_transport->client, ENTITY, "m", {});
        _client->sendEntityClientMethodCall(QUuid::createUuid(), ENTITY, "m", {});
        QCOMPARE(_transport->sent.size(), 1);
        QCOMPARE(_transport->sent.last().node, _transport->client);
    }

    // Cut short anywhere, sent by a node that was not asked, or naming no known status, a reply
    // answers nothing.
    void badReplies_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fromServer");
        QTest::addColumn<int>("status");
        const int full = reply(1, 1, 4, "abc").size();
        for (int length = 0; length < full; ++length) {
            QTest::addRow("%d of %d bytes", length, full) << length << true << 4;
        }
        QTest::newRow("another node") << full << false << 4;
        QTest::newRow("status 6") << full << true << 6;
        QTest::newRow("status -1") << full << true << -1;
    }
    void badReplies() {
        QFETCH(int, length);
        QFETCH(bool, fromServer);
        QFETCH(int, status);
        Answer answer;
        _client->getEntityServerScriptStatus(ENTITY, recorder(answer));
        const QByteArray bytes = reply(1, 1, status, "abc").left(length);
        _client->handleGetScriptStatusReply(bytes, fromServer ? _transport->server : QUuid::createUuid());
        QCOMPARE(answer.calls, 0);
    }

    void lostServer() {
        Answer a, b;
        _client->getEntityServerScriptStatus(ENTITY, recorder(a));
        _client->getEntityServerScriptStatus(ENTITY, recorder(b));
        _client->handleNodeGone(_transport->server, NodeType::AudioMixer);
        QCOMPARE(a.calls + b.calls, 0);
        _client->handleNodeGone(_transport->server, NodeType::EntityScriptServer);
        _client->handleNodeGone(_transport->server, NodeType::EntityScriptServer);
        _client->handleGetScriptStatusReply(reply(1, 1, 4), _transport->server);
        QCOMPARE(a.calls, 1);
        QCOMPARE(b.calls, 1);
        QVERIFY(!a.received && !b.received);
    }

    // Eight threads ask at once while the answers come in: every ID distinct, every question
    // answered once.
    void manyAskers() {
        constexpr int THREADS = 8;
        constexpr int EACH = 200;
        std::vector<Answer> answers(THREADS * EACH);
        std::vector<std::thread> threads;
        std::vector<std::vector<MessageID>> ids(THREADS);
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < EACH; ++i) {
                    ids[t].push_back(_client->getEntityServerScriptStatus(ENTITY, recorder(answers[t * EACH + i])));
                }
            });
        }
        std::thread answerer([&] {
            for (MessageID id = 1; id <= THREADS * EACH; ++id) {
                _client->handleGetScriptStatusReply(reply(id, 1, 4), _transport->server);
            }
        });
        for (std::thread& thread : threads) {
            thread.join();
        }
        answerer.join();
        QSet<MessageID> unique;
        for (const auto& list : ids) {
            for (MessageID id : list) {
                unique.insert(id);
            }
        }
        QCOMPARE(unique.size(), THREADS * EACH);
        // Those the answerer reached before they were asked are still waiting: answer them now.
        for (MessageID id = 1; id <= THREADS * EACH; ++id) {
            _client->handleGetScriptStatusReply(reply(id, 1, 4), _transport->server);
        }
        for (const Answer& answer : answers) {
            QCOMPARE(answer.calls, 1);
        }
    }

private:
    std::shared_ptr<FakeTransport> _transport;
    std::unique_ptr<EntityScriptClient> _client;
};

ZORB_TEST_MAIN(EntityScriptClientTests)
#include "EntityScriptClientTests.moc"
