// Turns typed, bookmarked and scripted addresses into moves: to a domain, a viewpoint, or a user.

#include "AddressManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkReply>

#include <GLMHelpers.h>
#include <SettingHandle.h>

#include "AccountManager.h"
#include "DomainLink.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "RequestSafety.h"
#include "UserActivityLogger.h"
#include "Viewpoint.h"

const QString AddressManager::ZORB_SCHEME = "zorb";
const QString AddressManager::DEFAULT_ENTRY_ADDRESS = "file:///~/serverless/tutorial.json";
const QString AddressManager::LOCAL_SERVER_ADDRESS = "zorb://localhost";
const QString AddressManager::INDEX_PATH = "/";

namespace {
const QString GET_PLACE = "/api/v1/places/%1";
const QString GET_DOMAIN = "/api/v1/domains/%1";
const QString GET_USER_LOCATION = "/api/v1/users/%1/location";
const char LOOKUP_TRIGGER_KEY[] = "lookup_trigger";
const char OVERRIDE_PATH_KEY[] = "override_path";

Setting::Handle<QUrl>& currentAddressHandle() {
    static Setting::Handle<QUrl> handle(QStringList{"AddressManager", "address"},
                                        QUrl(AddressManager::DEFAULT_ENTRY_ADDRESS));
    return handle;
}
} // namespace

quint16 AddressManager::defaultDomainServerPort() {
    return NetworkingConstants::defaultDomainServerPort();
}

bool AddressManager::isConnected() const {
    return _domainLink && _domainLink->isConnected();
}

QString AddressManager::getProtocol() const {
    return getDomainURL().scheme();
}

QString AddressManager::getHost() const {
    return getDomainURL().host();
}

QString AddressManager::getDomainID() const {
    return _domainLink ? _domainLink->getUUID().toString() : QUuid().toString();
}

QUrl AddressManager::getDomainURL() const {
    QReadLocker locker(&_lock);
    return _domainURL;
}

QString AddressManager::getNewHostLookupPath() const {
    QReadLocker locker(&_lock);
    return _newHostLookupPath;
}

void AddressManager::flagConnectionStep(int connectionStep) {
    if (_domainLink) {
        _domainLink->flagTimeForConnectionStep(LimitedNodeList::ConnectionStep(connectionStep));
    }
}

void AddressManager::clearConnectWithoutAvatarEntitiesAsked() {
    if (_domainLink && !_domainLink->isConnected()) {
        _domainLink->clearConnectWithoutAvatarEntitiesAsked();
    }
}

QUrl AddressManager::domainAddressWithPath() const {
    QUrl address = getDomainURL();
    if (address.scheme() == ZORB_SCHEME) {
        address.setPath(currentPath());
    }
    return address;
}

void AddressManager::handleLookupString(const QString& lookupString, bool fromSuggestions) {
    const QString trimmed = lookupString.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    clearConnectWithoutAvatarEntitiesAsked();
    followUrl(QUrl(trimmed, QUrl::TolerantMode), fromSuggestions ? Suggestions : UserInput, trimmed);
}

bool AddressManager::followUrl(QUrl lookupUrl, LookupTrigger trigger, const QString& lookupString) {
    static const QRegularExpression PORT_PATH("^\\d{1,5}(\\/.*)?$");
    static const QRegularExpression SCHEME_PREFIX("zorb:\\/{0,2}", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression USER_AUTHORITY("^@(\\S+)");
    static const QRegularExpression DOMAIN_ID("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                                              QRegularExpression::CaseInsensitiveOption);

    if (!lookupUrl.host().isEmpty() && !lookupUrl.path().isEmpty()) {
        qCDebug(networking) << "Trying to go to URL" << lookupUrl.toString();
    }
    if (lookupUrl.scheme().isEmpty() && !lookupUrl.path().startsWith("/")) {
        lookupUrl.setScheme(ZORB_SCHEME);
    }
    if (!lookupUrl.scheme().isEmpty() && lookupUrl.host().isEmpty() && PORT_PATH.match(lookupUrl.path()).hasMatch()) {
        lookupUrl = QUrl(ZORB_SCHEME + "://" + lookupUrl.toString());
    }

    if (lookupUrl.scheme() == ZORB_SCHEME || lookupString.startsWith(ZORB_SCHEME + "://")) {
        QString placeText =
            lookupString.startsWith(ZORB_SCHEME + "://") ? lookupString : lookupUrl.toString(QUrl::FullyEncoded);
        if (lookupUrl.host().isEmpty()) {
            lookupUrl = QUrl(lookupUrl.toString().replace(SCHEME_PREFIX, ZORB_SCHEME + "://"));
        }
        flagConnectionStep(LimitedNodeList::LookupAddress);

        const QRegularExpressionMatch user = USER_AUTHORITY.match(lookupUrl.authority());
        if (user.hasMatch()) {
            goToUser(user.captured(1), true);
            UserActivityLogger::getInstance().wentTo(trigger, "user", lookupUrl.toString());
            _lastVisitedURL = lookupUrl;
            _previousAPILookup = lookupUrl;
            return true;
        }

        QString hostAndPort = lookupUrl.host();
        if (lookupUrl.port() != -1) {
            hostAndPort += ":" + QString::number(lookupUrl.port());
        }
        bool hostChanged = false;
        if (tryNetworkAddress(hostAndPort, trigger, hostChanged)) {
            UserActivityLogger::getInstance().wentTo(trigger, "network_address", lookupUrl.toString());
            _lastVisitedURL = lookupUrl;
            _previousAPILookup.clear();
            const QString path = lookupUrl.path().isEmpty() ? INDEX_PATH : lookupUrl.path();
            followPath(path, hostChanged ? Internal : trigger);
            return true;
        }

        if (DOMAIN_ID.match(lookupUrl.host()).hasMatch()) {
            UserActivityLogger::getInstance().wentTo(trigger, "domain_id", lookupUrl.toString());
            _lastVisitedURL = lookupUrl;
            _previousAPILookup = lookupUrl;
            lookupDomainID(lookupUrl.host(), lookupUrl.path(), trigger);
            return true;
        }

        UserActivityLogger::getInstance().wentTo(trigger, "place", lookupUrl.toString());
        _lastVisitedURL = lookupUrl;
        _previousAPILookup = lookupUrl;
        for (const QString& prefix : {QString("zorb://"), QString("zorb:/"), QString("zorb:")}) {
            if (placeText.contains(prefix, Qt::CaseInsensitive)) {
                placeText.remove(prefix, Qt::CaseSensitive);
                break;
            }
        }
        QString overridePath;
        const int slash = placeText.indexOf('/');
        if (slash >= 0) {
            overridePath = placeText.mid(slash);
            placeText.truncate(slash);
        }
        if (!placeText.isEmpty()) {
            lookupPlaceName(placeText, overridePath, trigger);
        }
        return true;
    }

    if (lookupUrl.toString().startsWith("/")) {
        qCDebug(networking) << "Going to relative path" << lookupUrl.path();
        _previousAPILookup.clear();
        followPath(lookupUrl.path(), trigger, true);
        emit lookupResultsFinished();
        return true;
    }

    const QString scheme = lookupUrl.scheme();
    if (scheme == "file" || scheme == "https" || scheme == "http") {
        _lastVisitedURL = lookupUrl;
        _previousAPILookup.clear();
        {
            QWriteLocker locker(&_lock);
            _shareablePlaceName.clear();
        }
        setDomainUrl(lookupUrl, trigger);
        emit lookupResultsFinished();
        const QUrlQuery query(lookupUrl);
        const QString path = query.hasQueryItem("location") ? query.queryItemValue("location") : INDEX_PATH;
        followPath(path, Internal);
        return true;
    }
    return false;
}

bool AddressManager::tryNetworkAddress(const QString& lookupString, LookupTrigger trigger, bool& hostChanged) {
    static const QRegularExpression IPV4("^((?:(?:[0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                                         "(?:[0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5]))(?::(\\d{1,5}))?$");
    static const QRegularExpression HOSTNAME(
        "^((?:[A-Z0-9]|[A-Z0-9][A-Z0-9\\-]{0,61}[A-Z0-9])(?:\\.(?:[A-Z0-9]|[A-Z0-9][A-Z0-9\\-]{0,61}[A-Z0-9]))+|"
        "localhost)(?::(\\d{1,5}))?$",
        QRegularExpression::CaseInsensitiveOption);
    hostChanged = false;
    QRegularExpressionMatch match = IPV4.match(lookupString);
    if (!match.hasMatch()) {
        match = HOSTNAME.match(lookupString);
    }
    if (!match.hasMatch()) {
        return false;
    }
    const quint16 port = quint16(match.captured(2).toUInt() & 0xFFFF);
    emit lookupResultsFinished();
    QUrl domainURL;
    domainURL.setScheme(ZORB_SCHEME);
    domainURL.setHost(match.captured(1));
    if (port != 0) {
        domainURL.setPort(port);
    }
    hostChanged = setDomainUrl(domainURL, trigger);
    return true;
}

void AddressManager::sendLookup(const QString& path, int authType, const QString& overridePath, LookupTrigger trigger) {
    auto accountManager = DependencyManager::get<AccountManager>();
    if (!accountManager) {
        return;
    }
    QVariantMap properties{{LOOKUP_TRIGGER_KEY, int(trigger)}};
    if (!overridePath.isEmpty()) {
        properties.insert(OVERRIDE_PATH_KEY, overridePath);
    }
    const JSONCallbackParameters callbackParams(this, "handleAPIResponse", "handleAPIError");
    accountManager->sendRequest(path, AccountManagerAuth::Type(authType), QNetworkAccessManager::GetOperation,
                                callbackParams, QByteArray(), nullptr, properties);
}

// Names, IDs and users are percent-encoded: nothing typed can reach another API path or add a query.
void AddressManager::lookupPlaceName(const QString& name, const QString& overridePath, LookupTrigger trigger) {
    // The name may come from an encoded URL or straight from the typed text: encode it exactly once.
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    sendLookup(GET_PLACE.arg(QString::fromLatin1(QUrl::toPercentEncoding(decoded))), AccountManagerAuth::NoToken,
               overridePath, trigger);
}

void AddressManager::lookupDomainID(const QString& domainID, const QString& overridePath, LookupTrigger trigger) {
    sendLookup(GET_DOMAIN.arg(QString::fromLatin1(QUrl::toPercentEncoding(domainID))), AccountManagerAuth::NoToken,
               overridePath, trigger);
}

void AddressManager::goToUser(const QString& username, bool shouldMatchOrientation) {
    sendLookup(GET_USER_LOCATION.arg(QString::fromLatin1(QUrl::toPercentEncoding(username))),
               AccountManagerAuth::TokenIfValid, QString(), shouldMatchOrientation ? UserInput : VisitUserFromPAL);
}

void AddressManager::handleAPIResponse(QNetworkReply* requestReply) {
    const QJsonObject responseObject = RequestSafety::readJsonObject(requestReply);
    _previousAPILookup.clear();
    const QJsonObject dataObject = responseObject.value("data").toObject();
    if (!dataObject.isEmpty()) {
        followLookupReply(dataObject.toVariantMap(), requestReply);
    } else if (responseObject.contains("domain")) {
        followLookupReply(responseObject.toVariantMap(), requestReply);
    }
    emit lookupResultsFinished();
}

void AddressManager::followLookupReply(const QVariantMap& reply, QNetworkReply* requestReply) {
    QVariantMap locationMap;
    if (reply.contains("place")) {
        locationMap = reply.value("place").toMap();
    } else if (reply.contains("domain")) {
        locationMap = reply;
    } else {
        locationMap = reply.value("location").toMap();
    }
    if (locationMap.isEmpty()) {
        qCDebug(networking) << "Received an address manager API response with no location key or place key. Cannot "
                               "parse.";
        qCDebug(networking) << locationMap;
        return;
    }
    if (locationMap.contains("online") && !locationMap.value("online").toBool()) {
        emit lookupResultIsOffline();
        return;
    }
    QVariantMap rootMap = locationMap.value("root").toMap();
    if (rootMap.isEmpty()) {
        rootMap = locationMap;
    }
    const QVariantMap domainObject = rootMap.value("domain").toMap();
    if (domainObject.isEmpty()) {
        qCDebug(networking) << "Received an address manager API response with no domain key. Cannot parse.";
        qCDebug(networking) << locationMap;
        return;
    }

    flagConnectionStep(LimitedNodeList::HandleAddress);
    const QUuid domainID(domainObject.value("id").toString());
    if (domainObject.contains("network_address")) {
        const QString domainHostname = domainObject.value("network_address").toString();
        const quint16 domainPort = domainObject.contains("network_port")
                                       ? quint16(domainObject.value("network_port").toUInt())
                                       : defaultDomainServerPort();
        qCDebug(networking) << "Possible domain change required to connect to" << domainHostname << "on" << domainPort;
        QUrl domainURL;
        domainURL.setScheme(ZORB_SCHEME);
        domainURL.setHost(domainHostname);
        if (domainPort > 0) {
            domainURL.setPort(domainPort);
        }
        emit possibleDomainChangeRequired(domainURL, domainID);
    } else {
        const QString iceServerAddress = domainObject.value("ice_server_address").toString();
        qCDebug(iceLogCategory) << "Possible domain change required to connect to domain with ID" << domainID
                                << "via ice-server at" << iceServerAddress;
        emit possibleDomainChangeRequiredViaICEForID(iceServerAddress, domainID);
    }

    LookupTrigger trigger = LookupTrigger(requestReply->property(LOOKUP_TRIGGER_KEY).toInt());
    _rootPlaceID = QUuid(rootMap.value("id").toString());

    QString placeName = rootMap.value("name").toString();
    if (placeName.isEmpty()) {
        if (domainObject.contains("name")) {
            placeName = domainObject.value("name").toString();
        } else if (domainObject.contains("default_place_name")) {
            placeName = domainObject.value("default_place_name").toString();
        }
    }
    const bool changed = setHostAndPort(placeName.isEmpty() ? domainObject.value("id").toString() : placeName, trigger);
    if (changed) {
        trigger = Internal;
    }

    const QString overridePath = requestReply->property(OVERRIDE_PATH_KEY).toString();
    if (overridePath.isEmpty() || overridePath == INDEX_PATH) {
        const QString path = locationMap.value("path").toString();
        if (!path.isEmpty()) {
            if (locationMap.contains("online")) {
                if (!handleViewpoint(path, true, trigger)) {
                    qCDebug(networking) << "Received a location path that was could not be handled as a viewpoint -"
                                        << path;
                }
            } else {
                followPath(path, trigger);
            }
        } else {
            {
                QWriteLocker locker(&_lock);
                _newHostLookupPath = INDEX_PATH;
            }
            emit pathChangeRequired(INDEX_PATH);
        }
    } else if (trigger != AttemptedRefresh) {
        followPath(overridePath, trigger);
    }
}

void AddressManager::handleAPIError(QNetworkReply* errorReply) {
    qCDebug(networking) << "AddressManager API error -"
                        << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(errorReply->error()) << "-"
                        << errorReply->errorString();
    if (errorReply->error() == QNetworkReply::ContentNotFoundError) {
        _previousAPILookup.clear();
        emit lookupResultIsNotFound();
    }
    emit lookupResultsFinished();
}

bool AddressManager::setDomainUrl(const QUrl& domainURL, LookupTrigger trigger) {
    const bool inErrorState = _domainLink && _domainLink->isInErrorState();
    const bool changed = getDomainURL() != domainURL || inErrorState;
    if (changed) {
        pushHistory(trigger);
    }
    {
        QWriteLocker locker(&_lock);
        _domainURL = domainURL;
        _shareablePlaceName.clear();
    }
    _rootPlaceID = QUuid();
    if (domainURL.scheme() == ZORB_SCHEME) {
        qCDebug(networking) << "Possible domain change required to connect to domain at" << domainURL.host() << "on"
                            << quint16(domainURL.port());
    } else {
        qCDebug(networking) << "Possible domain change required to serverless domain: " << domainURL.toString();
    }
    flagConnectionStep(LimitedNodeList::HandleAddress);
    if (changed) {
        emit hostChanged(domainURL.host());
    }
    emit possibleDomainChangeRequired(domainURL, QUuid());
    return changed;
}

bool AddressManager::setHostAndPort(const QString& host, LookupTrigger trigger, quint16 port) {
    const QUrl current = getDomainURL();
    const bool sameHost = host.compare(current.host(), Qt::CaseInsensitive) == 0;
    if (sameHost && int(port) == current.port()) {
        return false;
    }
    pushHistory(trigger);
    QUrl domainURL;
    domainURL.setScheme(ZORB_SCHEME);
    domainURL.setHost(host);
    if (port != 0) {
        domainURL.setPort(port);
    }
    {
        QWriteLocker locker(&_lock);
        _domainURL = domainURL;
        _shareablePlaceName.clear();
    }
    if (!sameHost) {
        emit hostChanged(host);
    }
    return true;
}

void AddressManager::pushHistory(LookupTrigger trigger) {
    switch (trigger) {
    case UserInput:
    case Back:
    case Forward:
    case Internal:
    case Suggestions:
    case VisitUserFromPAL:
        break;
    default:
        return;
    }
    const QUrl leaving = domainAddressWithPath();
    if (trigger == Back) {
        bool wasEmpty = false;
        {
            QWriteLocker locker(&_lock);
            wasEmpty = _forwardStack.isEmpty();
            _forwardStack.push(leaving);
        }
        if (wasEmpty) {
            emit goForwardPossible(true);
        }
        return;
    }
    if (trigger == UserInput || trigger == VisitUserFromPAL) {
        {
            QWriteLocker locker(&_lock);
            _forwardStack.clear();
        }
        emit goForwardPossible(false);
    }
    bool wasEmpty = false;
    {
        QWriteLocker locker(&_lock);
        wasEmpty = _backStack.isEmpty();
        _backStack.push(leaving);
    }
    if (wasEmpty) {
        emit goBackPossible(true);
    }
}

void AddressManager::goBack() {
    QUrl url;
    bool nowEmpty = false;
    {
        QWriteLocker locker(&_lock);
        if (_backStack.isEmpty()) {
            return;
        }
        url = _backStack.pop();
    }
    followUrl(url, Back);
    {
        QReadLocker locker(&_lock);
        nowEmpty = _backStack.isEmpty();
    }
    if (nowEmpty) {
        emit goBackPossible(false);
    }
}

void AddressManager::goForward() {
    QUrl url;
    bool nowEmpty = false;
    {
        QWriteLocker locker(&_lock);
        if (_forwardStack.isEmpty()) {
            return;
        }
        url = _forwardStack.pop();
    }
    followUrl(url, Forward);
    {
        QReadLocker locker(&_lock);
        nowEmpty = _forwardStack.isEmpty();
    }
    if (nowEmpty) {
        emit goForwardPossible(false);
    }
}

bool AddressManager::canGoBack() const {
    QReadLocker locker(&_lock);
    return !_backStack.isEmpty();
}

bool AddressManager::canGoForward() const {
    QReadLocker locker(&_lock);
    return !_forwardStack.isEmpty();
}

void AddressManager::goToEntry(LookupTrigger trigger) {
    clearConnectWithoutAvatarEntitiesAsked();
    followUrl(QUrl(DEFAULT_ENTRY_ADDRESS), trigger);
}

void AddressManager::goToLocalHostpanel(const QString& path, LookupTrigger trigger) {
    followUrl(QUrl(LOCAL_SERVER_ADDRESS + path), trigger);
}

void AddressManager::goToLastAddress() {
    clearConnectWithoutAvatarEntitiesAsked();
    followUrl(_lastVisitedURL, AttemptedRefresh);
}

void AddressManager::refreshPreviousLookup() {
    if (!_previousAPILookup.isEmpty()) {
        followUrl(_previousAPILookup, AttemptedRefresh);
    } else {
        followUrl(domainAddressWithPath(), AttemptedRefresh);
    }
}

void AddressManager::goToStartupAddress(const QString& lookupString) {
    const QUrl url = lookupString.isEmpty() ? currentAddressHandle().get() : QUrl(lookupString, QUrl::TolerantMode);
    followUrl(url, StartupFromSettings);
}

void AddressManager::storeCurrentAddress() {
    const QUrl url = domainAddressWithPath();
    const QString scheme = url.scheme();
    const bool storable =
        scheme == "file" || scheme == "http" || scheme == "https" || (scheme == ZORB_SCHEME && !url.host().isEmpty());
    if (!storable) {
        qCWarning(networking) << "Ignoring attempt to save current address with an invalid url:" << url;
        return;
    }
    if (!isConnected()) {
        qCWarning(networking) << "Ignoring attempt to save current address because not connected to domain:" << url;
        return;
    }
    currentAddressHandle().set(_domainLink->isInErrorState() ? _lastVisitedURL : url);
}

void AddressManager::lookupShareableNameForDomainID(const QUuid& domainID) {
    if (!getPlaceName().isEmpty()) {
        return;
    }
    auto accountManager = DependencyManager::get<AccountManager>();
    if (!accountManager) {
        return;
    }
    const JSONCallbackParameters callbackParams(this, "handleShareableNameAPIResponse");
    accountManager->sendRequest(GET_DOMAIN.arg(domainID.toString(QUuid::WithoutBraces)), AccountManagerAuth::NoToken,
                                QNetworkAccessManager::GetOperation, callbackParams);
}

void AddressManager::handleShareableNameAPIResponse(QNetworkReply* requestReply) {
    const QString currentID = _domainLink ? _domainLink->getUUID().toString(QUuid::WithoutBraces) : QString();
    if (currentID.isEmpty() || !requestReply->url().toString().contains(currentID)) {
        return;
    }
    const QJsonObject domainObject = RequestSafety::readJsonObject(requestReply).value("domain").toObject();
    QString name;
    if (domainObject.value("name").isString()) {
        name = domainObject.value("name").toString();
    } else if (domainObject.value("default_place_name").isString()) {
        name = domainObject.value("default_place_name").toString();
    } else {
        return;
    }
    {
        QWriteLocker locker(&_lock);
        _shareablePlaceName = name;
    }
    qCDebug(networking) << "AddressManager shareable name changed to" << name;
}

bool AddressManager::goToViewpointForPath(const QString& viewpointString, const QString& pathString) {
    return handleViewpoint(viewpointString, false, DomainPathResponse, false, pathString);
}

bool AddressManager::handleViewpoint(const QString& viewpointString, bool shouldFace, LookupTrigger trigger,
                                     bool definitelyPathOnly, const QString& pathString) {
    const Viewpoint viewpoint = Viewpoint::parse(viewpointString);
    if (viewpoint.result == Viewpoint::Result::NotViewpoint) {
        return false;
    }
    if (definitelyPathOnly || (!pathString.isEmpty() && pathString != getNewHostLookupPath()) || trigger == Back ||
        trigger == Forward) {
        pushHistory(trigger);
    }
    if (viewpoint.result == Viewpoint::Result::Refused) {
        return true;
    }
    const glm::quat orientation =
        trigger == VisitUserFromPAL ? yawOnlyOrientation(viewpoint.orientation) : viewpoint.orientation;
    emit locationChangeRequired(viewpoint.position, viewpoint.hasOrientation, orientation, shouldFace);
    return true;
}

void AddressManager::followPath(const QString& path, LookupTrigger trigger, bool wasPathOnly) {
    if (handleViewpoint(path, false, trigger, wasPathOnly)) {
        return;
    }
    qCDebug(networking) << "User entered path could not be handled as a viewpoint - " << path
                        << "- will attempt to ask keephall to resolve.";
    {
        QWriteLocker locker(&_lock);
        _newHostLookupPath = wasPathOnly ? QString() : path;
    }
    emit pathChangeRequired(path);
}

QString AddressManager::currentPath(bool withOrientation) const {
    if (!_positionGetter) {
        qCDebug(networking) << "Cannot create address path without a getter for position."
                            << "Call AddressManager::setPositionGetter to pass a function that will return a const "
                               "glm::vec3&";
        return QString();
    }
    if (withOrientation) {
        if (_orientationGetter) {
            return viewpointPath(_positionGetter(), _orientationGetter());
        }
        qCDebug(networking) << "Cannot add orientation to path without a getter for position."
                            << "Call AddressManager::setOrientationGetter to pass a function that will return a "
                               "glm::quat";
    }
    return viewpointPath(_positionGetter());
}

QString AddressManager::currentFacingPath() const {
    if (!_positionGetter || !_orientationGetter) {
        qCDebug(networking) << "Cannot create address path without a getter for position/orientation.";
        return QString();
    }
    return facingViewpointPath(_positionGetter(), _orientationGetter());
}

QUrl AddressManager::currentDomainAddress(bool domainOnly) const {
    return domainOnly ? getDomainURL() : domainAddressWithPath();
}

QUrl AddressManager::currentAddress(bool domainOnly) const {
    QString shareableName;
    {
        QReadLocker locker(&_lock);
        shareableName = _shareablePlaceName;
    }
    if (shareableName.isEmpty()) {
        return currentDomainAddress(domainOnly);
    }
    QUrl address;
    address.setScheme(ZORB_SCHEME);
    address.setHost(shareableName);
    if (!domainOnly) {
        address.setPath(currentPath());
    }
    return address;
}

QUrl AddressManager::currentNetworkedAddress(bool domainOnly) const {
    const QUrl address = currentAddress(domainOnly);
    return address.scheme() == ZORB_SCHEME ? address : QUrl();
}

QUrl AddressManager::currentFacingAddress() const {
    QUrl address = currentAddress();
    if (address.scheme() == ZORB_SCHEME) {
        address.setPath(currentFacingPath());
    }
    return address;
}

QUrl AddressManager::currentNetworkedFacingAddress() const {
    const QUrl address = currentFacingAddress();
    return address.scheme() == ZORB_SCHEME ? address : QUrl();
}

QString AddressManager::getPlaceName() const {
    QReadLocker locker(&_lock);
    if (!_shareablePlaceName.isEmpty()) {
        return _shareablePlaceName;
    }
    const QString host = _domainURL.host(QUrl::FullyDecoded);
    return isValidPlaceName(host) ? host : QString();
}

void AddressManager::copyAddress() {
    copyToClipboard(currentAddress().toString());
}

void AddressManager::copyPath() {
    copyToClipboard(currentPath());
}

void AddressManager::copyToClipboard(const QString& text) {
    // This library has no GUI: the application owns the clipboard and takes the text on its thread.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application ||
        !QMetaObject::invokeMethod(application, "copyToClipboard", Qt::AutoConnection, Q_ARG(QString, text))) {
        qCDebug(networking) << "No application clipboard to copy the address to";
    }
}
