// The entity-script client over the real node list, against the fake domain's entity-script
// server: questions paired with their replies, reloads and method calls as the server reads them,
// replies it must ignore, and the server leaving with questions waiting.

#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <DomainHandler.h>
#include <EntityScriptClient.h>
#include <NodeList.h>
#include <NodeType.h>

#include "FakeServer.h"
#include "StatusAnswer.h"
#include "TestHome.h"

using zorb::test::FakeServer;

using Answer = zorb::test::StatusAnswer;
using zorb::test::recorder;

namespace {

QString braceless(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

class EntityScriptServerLinkTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        LimitedNodeList::setBindAddress(QHostAddress(QHostAddress::LocalHost));
        qunsetenv("ZORB_LOCAL_ADDRESS_PROBE");
    }

    void throughTheDomainsScriptServer() {
        FakeServer stun("stun_server.py");
        FakeServer domain("domain_server.py", {"--mixers", "S"});
        QVERIFY(stun.isRunning() && domain.isRunning());
        qputenv("ZORB_STUN_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(stun.port()));
        auto nodes = DependencyManager::set<NodeList>(NodeType::Agent);
        nodes->addNodeTypesOfInterest({NodeType::EntityScriptServer});
        nodes->setDomainPortAutoDiscovery(false);
        auto client = DependencyManager::set<EntityScriptClient>();
        const QUuid running = QUuid::createUuid();
        const QUuid unknown = QUuid::createUuid();

        // Before the server is known every question fails at once and nothing goes out.
        Answer early;
        QCOMPARE(client->getEntityServerScriptStatus(running, recorder(early)), MessageID(0));
        QCOMPARE(early.calls, 1);
        QVERIFY(!early.received);
        QVERIFY(!client->sendReloadServerScripts(running));

        QTRY_VERIFY_WITH_TIMEOUT(!nodes->getPublicSockAddr().isNull(), 10000);
        nodes->getDomainHandler().setURLAndID(QUrl(QString("zorb://127.0.0.1:%1").arg(domain.port())), QUuid());
        QTRY_VERIFY_WITH_TIMEOUT(nodes->soloNodeOfType(NodeType::EntityScriptServer) &&
                                     nodes->soloNodeOfType(NodeType::EntityScriptServer)->getActiveSocket(),
                                 10000);

        domain.command(QString("script status %1 4 fine so far").arg(braceless(running)));
        QVERIFY(!domain.waitForLine("done script").isEmpty());

        // A known entity through the request object, an unknown one through a callback.
        std::unique_ptr<GetScriptStatusRequest> request(client->createScriptStatusRequest(running));
        QSignalSpy finished(request.get(), &GetScriptStatusRequest::finished);
        request->start();
        Answer unknownAnswer;
        const MessageID unknownID = client->getEntityServerScriptStatus(unknown, recorder(unknownAnswer));
        QVERIFY(finished.wait(5000));
        QVERIFY(request->responseReceived());
        QVERIFY(request->isRunning());
        QCOMPARE(request->status(), EntityScriptStatus::RUNNING);
        QCOMPARE(request->errorInfo(), QString("fine so far"));
        QTRY_COMPARE_WITH_TIMEOUT(unknownAnswer.calls, 1, 5000);
        QVERIFY(unknownAnswer.received && !unknownAnswer.running);
        QCOMPARE(unknownAnswer.status, int(EntityScriptStatus::ERROR_LOADING_SCRIPT));
        QCOMPARE(unknownAnswer.error, QString());
        QVERIFY(!domain.waitForLine("status-reply").isEmpty());
        QVERIFY(!domain.waitForLine("status-reply").isEmpty());
        QStringList asked = domain.takeLines("status-request");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0],
                 QString("status-request id=%1 entity=%2 hmac=ok").arg(unknownID - 1).arg(braceless(running)));
        QCOMPARE(asked[1], QString("status-request id=%1 entity=%2 hmac=ok").arg(unknownID).arg(braceless(unknown)));

        // Reloads and method calls, as the server reads them.
        QVERIFY(client->sendReloadServerScripts(running));
        QCOMPARE(domain.waitForLine("reload"), QString("reload entity=%1 hmac=ok").arg(braceless(running)));
        client->sendEntityServerMethodCall(running, "ping", {});
        QCOMPARE(domain.waitForLine("call"),
                 QString("call entity=%1 method=ping count=0 params= hmac=ok").arg(braceless(running)));
        client->sendEntityServerMethodCall(running, "größe", {"a", "bé", ""});
        QCOMPARE(domain.waitForLine("call"),
                 QString("call entity=%1 method=größe count=3 params=a|bé| hmac=ok").arg(braceless(running)));
        // A client is no entity-script server: it sends no call to another client.
        client->sendEntityClientMethodCall(nodes->soloNodeOfType(NodeType::EntityScriptServer)->getUUID(), running,
                                           "ping", {});

        // Replies under an unknown message ID, or cut short, answer nothing; a good reply sent
        // after each shows that they arrived first and were dropped.
        Answer stray, truncatedInID, truncatedInStatus, truncatedInText;
        const QList<QPair<QString, Answer*>> ignored{{"mode wrong-id", &stray},
                                                     {"mode truncate 3", &truncatedInID},
                                                     {"mode truncate 7", &truncatedInStatus},
                                                     {"mode truncate 22", &truncatedInText}};
        for (const auto& [mode, answer] : ignored) {
            domain.command("script " + mode);
            QVERIFY(!domain.waitForLine("done script").isEmpty());
            QVERIFY(client->getEntityServerScriptStatus(running, recorder(*answer)) != 0);
            QVERIFY2(!domain.waitForLine("status-reply").isEmpty(), qPrintable(mode));
            domain.command("script mode normal");
            QVERIFY(!domain.waitForLine("done script").isEmpty());
            Answer good;
            client->getEntityServerScriptStatus(running, recorder(good));
            QTRY_COMPARE_WITH_TIMEOUT(good.calls, 1, 5000);
            QVERIFY(good.received);
            QVERIFY(!domain.waitForLine("status-reply").isEmpty());
            QVERIFY2(answer->calls == 0, qPrintable(mode));
        }

        // The server leaves while those questions and a silent one wait: each hears once.
        domain.command("script mode silent");
        QVERIFY(!domain.waitForLine("done script").isEmpty());
        Answer unanswered;
        client->getEntityServerScriptStatus(running, recorder(unanswered));
        QVERIFY(!domain.waitForLine("status-request").isEmpty());
        domain.command("remove S");
        QTRY_VERIFY_WITH_TIMEOUT(!nodes->soloNodeOfType(NodeType::EntityScriptServer), 5000);
        for (Answer* answer : {&stray, &truncatedInID, &truncatedInStatus, &truncatedInText, &unanswered}) {
            QTRY_COMPARE_WITH_TIMEOUT(answer->calls, 1, 5000);
            QVERIFY(!answer->received && !answer->running);
            QCOMPARE(answer->status, int(EntityScriptStatus::ERROR_LOADING_SCRIPT));
        }
        QVERIFY(!client->sendReloadServerScripts(running));
        QCOMPARE(domain.takeLines("call").size(), 0);
        QCOMPARE(domain.takeLines("malformed").size(), 0);

        DependencyManager::destroy<EntityScriptClient>();
        DependencyManager::destroy<NodeList>();
    }
};

ZORB_TEST_MAIN(EntityScriptServerLinkTests)
#include "EntityScriptServerLinkTests.moc"
