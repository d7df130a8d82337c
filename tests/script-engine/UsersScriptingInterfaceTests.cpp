// The `Users` object through a recording node-list link: what scripts call reaches the node list
// with the right arguments, and kicks wait for one confirmation at a time.

#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <UsersScriptingInterface.h>

#include "ScriptRunner.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {

class RecordingLink : public UsersNodeListLink {
public:
    QStringList* calls;
    bool kickAllowed{true};
    bool radius{false};
    bool listData{false};

    explicit RecordingLink(QStringList* record) : calls(record) {}
    void ignoreNodeBySessionID(const QUuid& id, bool on) override { add("ignore", id, on); }
    bool isIgnoringNode(const QUuid&) const override { return true; }
    void personalMuteNodeBySessionID(const QUuid& id, bool on) override { add("personalMute", id, on); }
    bool isPersonalMutingNode(const QUuid&) const override { return false; }
    void setAvatarGain(const QUuid& id, float gain) override { add("setAvatarGain", id, gain); }
    float getAvatarGain(const QUuid& id) override { return id.isNull() ? 0.5f : 0.0f; }
    void kickNodeBySessionID(const QUuid& id, unsigned int flags) override { add("kick", id, flags); }
    void muteNodeBySessionID(const QUuid& id) override { add("mute", id, QVariant()); }
    void requestUsernameFromSessionID(const QUuid& id) override { add("username", id, QVariant()); }
    bool canKick() const override { return kickAllowed; }
    void setIgnoreRadiusEnabled(bool on) override {
        radius = on;
        add("radius", QUuid(), on);
    }
    bool getIgnoreRadiusEnabled() const override { return radius; }
    bool getRequestsDomainListData() const override { return listData; }
    void setRequestsDomainListData(bool on) override {
        listData = on;
        add("listData", QUuid(), on);
    }

private:
    void add(const char* what, const QUuid& id, const QVariant& value) const {
        *calls << QString("%1 %2 %3").arg(what, id.toString(QUuid::WithoutBraces), value.toString()).trimmed();
    }
};

const QUuid ID("{11111111-2222-3333-4444-555555555555}");

} // namespace

class UsersScriptingInterfaceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scriptCallsForwarded() {
        QStringList calls;
        UsersScriptingInterface users(std::make_unique<RecordingLink>(&calls));
        ScriptRunner runner(QString(R"(
            var id = "%1";
            Users.kick(id);
            Users.kick(id, Users.BAN_BY_IP + Users.BAN_BY_USERNAME);
            Users.ignore(id);
            Users.ignore(id, false);
            Users.personalMute(id);
            Users.mute(id);
            Users.setAvatarGain(id, -5);
            Users.toggleIgnoreRadius();
            Users.toggleIgnoreRadius();
            Users.requestsDomainListData = true;
            print([Users.NO_BAN, Users.BAN_BY_USERNAME, Users.BAN_BY_FINGERPRINT, Users.BAN_BY_IP, Users.canKick,
                   Users.getIgnoreStatus(id), Users.getAvatarGain(id), Users.getIgnoreRadiusEnabled(),
                   Users.requestsDomainListData].join());
        )")
                                .arg(ID.toString(QUuid::WithoutBraces)));
        runner.manager->engine()->registerGlobalObject("Users", &users);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(runner.log.printed().size(), 1, 10000);
        runner.finish();
        QCOMPARE(runner.log.printed().at(0), QString("0,1,2,4,true,true,0,false,true"));
        const QString id = ID.toString(QUuid::WithoutBraces);
        QCOMPARE(calls, (QStringList{"kick " + id + " 3", "kick " + id + " 5", "ignore " + id + " true",
                                     "ignore " + id + " false", "personalMute " + id + " true", "mute " + id,
                                     "setAvatarGain " + id + " -5", "radius 00000000-0000-0000-0000-000000000000 true",
                                     "radius 00000000-0000-0000-0000-000000000000 false",
                                     "listData 00000000-0000-0000-0000-000000000000 true"}));
    }

    // One confirmation open at a time, and none without the permission to kick.
    void kickConfirmation() {
        QStringList calls;
        auto link = std::make_unique<RecordingLink>(&calls);
        RecordingLink* fake = link.get();
        UsersScriptingInterface users(std::move(link));
        QList<unsigned int> asked;
        users.setKickConfirmationOperator([&](const QUuid&, unsigned int flags) {
            asked << flags;
            users.setWaitingForKickResponse(true);
        });
        users.kick(ID);
        users.kick(ID, 4);
        QCOMPARE(asked, QList<unsigned int>{3});
        users.setWaitingForKickResponse(false);
        fake->kickAllowed = false;
        users.kick(ID, 4);
        QCOMPARE(asked, QList<unsigned int>{3});
        fake->kickAllowed = true;
        users.kick(ID, 4);
        QCOMPARE(asked, (QList<unsigned int>{3, 4}));
        QVERIFY(calls.isEmpty());
    }
};

ZORB_TEST_MAIN(UsersScriptingInterfaceTests)
#include "UsersScriptingInterfaceTests.moc"
