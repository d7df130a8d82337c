#pragma once

// Activity events from scripts and QML, handed to the logger on its own thread.

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <DependencyManager.h>

class UserActivityLoggerScriptingInterface : public QObject, public Dependency {
    Q_OBJECT
public:
    Q_INVOKABLE void enabledEdit();
    Q_INVOKABLE void openedTablet(bool visibleToOthers);
    Q_INVOKABLE void closedTablet();
    Q_INVOKABLE void toggledAway(bool isAway);
    Q_INVOKABLE void tutorialProgress(QString stepName, int stepNumber, float secondsToComplete,
                                      float tutorialElapsedTime, QString tutorialRunID = "", int tutorialVersion = 0,
                                      QString controllerType = "");
    Q_INVOKABLE void palAction(QString action, QString target);
    Q_INVOKABLE void palOpened(float secondsOpen);
    Q_INVOKABLE void makeUserConnection(QString otherUser, bool success, QString details = "");
    Q_INVOKABLE void privacyShieldToggled(bool newValue);
    Q_INVOKABLE void privacyShieldActivated();
    Q_INVOKABLE void logAction(QString action, QVariantMap details = QVariantMap());

private:
    void doLogAction(const QString& action, const QJsonObject& details = QJsonObject());
};
