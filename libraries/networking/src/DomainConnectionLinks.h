#pragma once

// What the domain connection needs of the directory account, the domain's own account server and
// the address manager, as functions the application installs. An empty function counts as absent.

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

struct AccountLink {
    std::function<QString()> username;
    std::function<bool()> hasPrivateKey;
    // The signature of the lower-cased user name and the token; empty when signing fails.
    std::function<QByteArray(const QUuid& connectionToken)> usernameSignature;
    std::function<void()> generateNewKeypair;
    std::function<void()> checkAndSignalForAccessToken;
};

struct DomainAccountLink {
    std::function<QString()> username;
    std::function<QString()> accessToken;
    std::function<void(const QUrl& domainURL)> setDomainURL;
    std::function<void(const QString& authURL, const QString& clientID)> setAuthentication;
    std::function<void()> checkAndSignalForAccessToken;
};

struct AddressLink {
    std::function<QString()> placeName;
    std::function<void(const QUuid& domainID)> lookupShareableNameForDomainID;
    std::function<bool(const QString& viewpoint, const QString& path)> goToViewpointForPath;
    std::function<void()> refreshPreviousLookup;
};
