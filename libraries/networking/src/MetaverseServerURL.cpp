// The directory-service address: the environment's, else the stored setting's, else the built-in one.

#include "MetaverseServerURL.h"

#include <QtNetwork/QHostAddress>

#include <DependencyManager.h>
#include <SettingManager.h>

#include "NetworkLogging.h"

namespace {
const char METAVERSE_URL_ENVIRONMENT[] = "ZORB_METAVERSE_URL";
const char METAVERSE_URL_SETTING[] = "private/selectedMetaverseURL";
} // namespace

QUrl defaultMetaverseServerURL() {
    return QUrl("https://directory.vantre.net/server");
}

bool isSecureOrLoopbackURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == "https") {
        return true;
    }
    const QString host = url.host().toLower();
    return host == "localhost" || QHostAddress(host).isLoopback();
}

QUrl getMetaverseServerURL() {
    QUrl url;
    if (qEnvironmentVariableIsSet(METAVERSE_URL_ENVIRONMENT)) {
        url = QUrl(qEnvironmentVariable(METAVERSE_URL_ENVIRONMENT), QUrl::TolerantMode);
    } else {
        url = defaultMetaverseServerURL();
        if (DependencyManager::isSet<Setting::Manager>()) {
            url = DependencyManager::get<Setting::Manager>()->value(METAVERSE_URL_SETTING, url).toUrl();
        }
    }
    if (!isSecureOrLoopbackURL(url)) {
        qCWarning(networking) << "Ignoring a directory-service address that is not https:"
                              << url.toDisplayString(QUrl::RemoveUserInfo);
        return defaultMetaverseServerURL();
    }
    return url;
}

QString getMetaverseServerURLPath(bool withTrailingSlash) {
    QString path = getMetaverseServerURL().path(QUrl::FullyDecoded);
    if (withTrailingSlash && !path.isEmpty()) {
        path += "/";
    }
    return path;
}
