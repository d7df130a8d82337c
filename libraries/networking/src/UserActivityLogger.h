#pragma once

// The one receiver of the user's activity events. Its sink keeps nothing and sends nothing.

#include <functional>

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <SettingHandle.h>

#include "AccountManager.h"
#include "AddressManager.h"

class QNetworkReply;

class UserActivityLogger : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString& action, const QJsonObject& details)>;

    static UserActivityLogger& getInstance();

    // Where enabled events go; none by default. Events never reach it while the logger is disabled.
    void setSink(Sink sink) { _sink = std::move(sink); }

public Q_SLOTS:
    bool isEnabled();
    bool isDisabledSettingSet() const { return _disabled.isSet(); }
    void disable(bool disable);
    void logAction(const QString& action, const QJsonObject& details = QJsonObject(),
                   const JSONCallbackParameters& params = JSONCallbackParameters());

    void launch(const QString& applicationVersion, bool previousSessionCrashed, int previousSessionRuntime);
    void insufficientGLVersion(const QJsonObject& glData);
    void changedDisplayName(const QString& displayName);
    void changedModel(const QString& typeOfModel, const QString& modelURL);
    void changedDomain(const QString& domainURL);
    void connectedDevice(const QString& typeOfDevice, const QString& deviceName);
    void loadedScript(const QString& scriptName);
    void wentTo(AddressManager::LookupTrigger trigger, const QString& destinationType, const QString& destinationName);

Q_SIGNALS:
    void crashReportingEnabledChanged();

private Q_SLOTS:
    void requestError(QNetworkReply* errorReply);

private:
    UserActivityLogger();

    Setting::Handle<bool> _disabled{"UserActivityLoggerDisabled", true};
    QElapsedTimer _timer;
    Sink _sink;
};
