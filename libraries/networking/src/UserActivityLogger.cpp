// The one receiver of the user's activity events. Its sink keeps nothing and sends nothing.

#include "UserActivityLogger.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkReply>

#include "NetworkLogging.h"

UserActivityLogger& UserActivityLogger::getInstance() {
    static UserActivityLogger sharedInstance;
    return sharedInstance;
}

UserActivityLogger::UserActivityLogger() {
    _timer.start();
}

bool UserActivityLogger::isEnabled() {
    return !_disabled.get();
}

void UserActivityLogger::disable(bool disable) {
    _disabled.set(disable);
}

void UserActivityLogger::logAction(const QString& action, const QJsonObject& details,
                                   const JSONCallbackParameters& params) {
    Q_UNUSED(params);
    // The opt-out holds for every event, whatever sink is plugged in here.
    if (_sink && isEnabled()) {
        _sink(action, details);
    }
}

void UserActivityLogger::requestError(QNetworkReply* errorReply) {
    qCDebug(networking) << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(errorReply->error()) << "-"
                        << errorReply->errorString();
}

void UserActivityLogger::launch(const QString& applicationVersion, bool previousSessionCrashed,
                                int previousSessionRuntime) {
    logAction("launch", {{"version", applicationVersion},
                         {"previousSessionCrashed", previousSessionCrashed},
                         {"previousSessionRuntime", previousSessionRuntime}});
}

void UserActivityLogger::insufficientGLVersion(const QJsonObject& glData) {
    logAction("insufficient_gl", {{"glData", glData}});
}

void UserActivityLogger::changedDisplayName(const QString& displayName) {
    logAction("changed_display_name", {{"display_name", displayName}});
}

void UserActivityLogger::changedModel(const QString& typeOfModel, const QString& modelURL) {
    logAction("changed_model", {{"type_of_model", typeOfModel}, {"model_url", modelURL}});
}

void UserActivityLogger::changedDomain(const QString& domainURL) {
    logAction("changed_domain", {{"domain_url", domainURL}});
}

void UserActivityLogger::connectedDevice(const QString& typeOfDevice, const QString& deviceName) {
    static const QStringList DEVICE_BLACKLIST{"Desktop", "NullDisplayPlugin", "3D TV - Side by Side Stereo",
                                              "3D TV - Interleaved", "Keyboard/Mouse"};
    if (deviceName.isEmpty() || DEVICE_BLACKLIST.contains(deviceName)) {
        return;
    }
    logAction("connected_device", {{"type_of_device", typeOfDevice}, {"device_name", deviceName}});
}

void UserActivityLogger::loadedScript(const QString& scriptName) {
    logAction("loaded_script", {{"script_name", scriptName}});
}

void UserActivityLogger::wentTo(AddressManager::LookupTrigger trigger, const QString& destinationType,
                                const QString& destinationName) {
    QString triggerName;
    switch (trigger) {
    case AddressManager::UserInput:
        triggerName = "UserInput";
        break;
    case AddressManager::Back:
        triggerName = "Back";
        break;
    case AddressManager::Forward:
        triggerName = "Forward";
        break;
    case AddressManager::StartupFromSettings:
        triggerName = "StartupFromSettings";
        break;
    case AddressManager::Suggestions:
        triggerName = "Suggestions";
        break;
    default:
        return;
    }
    logAction("went_to",
              {{"trigger", triggerName}, {"destination_type", destinationType}, {"detination_name", destinationName}});
}
