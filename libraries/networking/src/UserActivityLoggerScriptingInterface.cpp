// Activity events from scripts and QML, handed to the logger on its own thread.

#include "UserActivityLoggerScriptingInterface.h"

#include "UserActivityLogger.h"

void UserActivityLoggerScriptingInterface::enabledEdit() {
    doLogAction("enabled_edit");
}

void UserActivityLoggerScriptingInterface::openedTablet(bool visibleToOthers) {
    doLogAction("opened_tablet", {{"visible_to_others", visibleToOthers}});
}

void UserActivityLoggerScriptingInterface::closedTablet() {
    doLogAction("closed_tablet");
}

void UserActivityLoggerScriptingInterface::toggledAway(bool isAway) {
    doLogAction("toggled_away", {{"is_away", isAway}});
}

void UserActivityLoggerScriptingInterface::tutorialProgress(QString stepName, int stepNumber, float secondsToComplete,
                                                            float tutorialElapsedTime, QString tutorialRunID,
                                                            int tutorialVersion, QString controllerType) {
    doLogAction("tutorial_progress", {{"tutorial_run_id", tutorialRunID},
                                      {"tutorial_version", tutorialVersion},
                                      {"step", stepName},
                                      {"step_number", stepNumber},
                                      {"seconds_to_complete", double(secondsToComplete)},
                                      {"tutorial_elapsed_seconds", double(tutorialElapsedTime)},
                                      {"controller_type", controllerType}});
}

void UserActivityLoggerScriptingInterface::palAction(QString action, QString target) {
    QJsonObject details{{"action", action}};
    if (!target.isEmpty()) {
        details.insert("target", target);
    }
    doLogAction("pal_activity", details);
}

void UserActivityLoggerScriptingInterface::palOpened(float secondsOpen) {
    doLogAction("pal_opened", {{"seconds_opened", double(secondsOpen)}});
}

void UserActivityLoggerScriptingInterface::makeUserConnection(QString otherUser, bool success, QString details) {
    QJsonObject payload{{"otherUser", otherUser}, {"success", success}};
    if (!details.isEmpty()) {
        payload.insert("details", details);
    }
    doLogAction("makeUserConnection", payload);
}

void UserActivityLoggerScriptingInterface::privacyShieldToggled(bool newValue) {
    doLogAction(newValue ? "privacyShieldOn" : "privacyShieldOff");
}

void UserActivityLoggerScriptingInterface::privacyShieldActivated() {
    doLogAction("privacyShieldActivated");
}

void UserActivityLoggerScriptingInterface::logAction(QString action, QVariantMap details) {
    doLogAction(action, QJsonObject::fromVariantMap(details));
}

void UserActivityLoggerScriptingInterface::doLogAction(const QString& action, const QJsonObject& details) {
    QMetaObject::invokeMethod(&UserActivityLogger::getInstance(), "logAction", Qt::AutoConnection,
                              Q_ARG(QString, action), Q_ARG(QJsonObject, details));
}
