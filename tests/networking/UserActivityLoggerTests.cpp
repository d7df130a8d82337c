#include <QtTest/QtTest>

#include <SettingManager.h>
#include <UserActivityLogger.h>
#include <UserActivityLoggerScriptingInterface.h>

#include "TestHome.h"

using Event = QPair<QString, QJsonObject>;

class UserActivityLoggerTests : public QObject {
    Q_OBJECT
private:
    QList<Event> _events;

private slots:
    void initTestCase() {
        DependencyManager::set<Setting::Manager>();
        UserActivityLogger::getInstance().setSink(
            [this](const QString& action, const QJsonObject& details) { _events << Event(action, details); });
    }
    void init() { _events.clear(); }

    void optOut();
    void events_data();
    void events();
};

void UserActivityLoggerTests::optOut() {
    UserActivityLogger& logger = UserActivityLogger::getInstance();
    QVERIFY(!logger.isEnabled());
    QVERIFY(!logger.isDisabledSettingSet());
    logger.changedDomain("zorb://somewhere");
    logger.logAction("anything");
    UserActivityLoggerScriptingInterface().closedTablet();
    QVERIFY(_events.isEmpty());

    logger.disable(false);
    QVERIFY(logger.isEnabled());
    QVERIFY(logger.isDisabledSettingSet());
    logger.changedDomain("zorb://somewhere");
    QCOMPARE(_events, QList<Event>({{"changed_domain", {{"domain_url", "zorb://somewhere"}}}}));
}

void UserActivityLoggerTests::events_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("details");
    QTest::newRow("desktop device") << 0 << "" << QJsonObject();
    QTest::newRow("unnamed device") << 1 << "" << QJsonObject();
    QTest::newRow("case matters") << 2 << "connected_device"
                                  << QJsonObject{{"type_of_device", "display"}, {"device_name", "desktop"}};
    QTest::newRow("went to, internal") << 3 << "" << QJsonObject();
    QTest::newRow("went to, suggestions")
        << 4 << "went_to"
        << QJsonObject{{"trigger", "Suggestions"}, {"destination_type", "place"}, {"detination_name", "zorb://x"}};
    QTest::newRow("people list without target") << 5 << "pal_activity" << QJsonObject{{"action", "mute"}};
    QTest::newRow("privacy shield on") << 6 << "privacyShieldOn" << QJsonObject();
    QTest::newRow("tutorial") << 7 << "tutorial_progress" << QJsonObject{{"tutorial_run_id", ""},
                                                                         {"tutorial_version", 0},
                                                                         {"step", "walk"},
                                                                         {"step_number", 2},
                                                                         {"seconds_to_complete", 1.5},
                                                                         {"tutorial_elapsed_seconds", 3.0},
                                                                         {"controller_type", ""}};
    QTest::newRow("script map") << 8 << "custom" << QJsonObject{{"n", 1}, {"s", "t"}};
}

void UserActivityLoggerTests::events() {
    QFETCH(int, call);
    QFETCH(QString, action);
    QFETCH(QJsonObject, details);
    UserActivityLogger& logger = UserActivityLogger::getInstance();
    logger.disable(false);
    UserActivityLoggerScriptingInterface scripting;
    switch (call) {
    case 0:
        logger.connectedDevice("display", "Desktop");
        break;
    case 1:
        logger.connectedDevice("display", "");
        break;
    case 2:
        logger.connectedDevice("display", "desktop");
        break;
    case 3:
        logger.wentTo(AddressManager::Internal, "place", "zorb://x");
        break;
    case 4:
        logger.wentTo(AddressManager::Suggestions, "place", "zorb://x");
        break;
    case 5:
        scripting.palAction("mute", "");
        break;
    case 6:
        scripting.privacyShieldToggled(true);
        break;
    case 7:
        scripting.tutorialProgress("walk", 2, 1.5f, 3.0f);
        break;
    case 8:
        scripting.logAction("custom", {{"n", 1}, {"s", "t"}});
        break;
    }
    QCOMPARE(_events, action.isEmpty() ? QList<Event>() : QList<Event>({{action, details}}));
}

ZORB_TEST_MAIN(UserActivityLoggerTests)
#include "UserActivityLoggerTests.moc"
