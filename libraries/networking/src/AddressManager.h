#pragma once

// Turns typed, bookmarked and scripted addresses into moves: to a domain, a viewpoint, or a user.

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QStack>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <DependencyManager.h>

class DomainLink;
class QNetworkReply;

class AddressManager : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected)
    Q_PROPERTY(QUrl href READ currentAddress)
    Q_PROPERTY(QString protocol READ getProtocol)
    Q_PROPERTY(QString hostname READ getHost)
    Q_PROPERTY(QString pathname READ currentPath)
    Q_PROPERTY(QString placename READ getPlaceName)
    Q_PROPERTY(QString domainID READ getDomainID)
public:
    using PositionGetter = std::function<glm::vec3()>;
    using OrientationGetter = std::function<glm::quat()>;

    enum LookupTrigger {
        UserInput,
        Back,
        Forward,
        StartupFromSettings,
        DomainPathResponse,
        Internal,
        AttemptedRefresh,
        Suggestions,
        VisitUserFromPAL,
    };
    Q_ENUM(LookupTrigger)

    static const QString ZORB_SCHEME;
    static const QString DEFAULT_ENTRY_ADDRESS;
    static const QString LOCAL_SERVER_ADDRESS;
    static const QString INDEX_PATH;

    // ZORB_DOMAIN_SERVER_PORT when set (0 when it doesn't parse), else 40102; read once.
    static quint16 defaultDomainServerPort();

    // The domain connection the manager reads and asks; not owned. Null: never connected.
    void setDomainLink(DomainLink* domainLink) { _domainLink = domainLink; }

    bool isConnected() const;
    QString getProtocol() const;
    QString getHost() const;
    QString getDomainID() const;
    QUrl getDomainURL() const;

    void setPositionGetter(PositionGetter positionGetter) { _positionGetter = std::move(positionGetter); }
    void setOrientationGetter(OrientationGetter orientationGetter) {
        _orientationGetter = std::move(orientationGetter);
    }

    bool followUrl(QUrl lookupUrl, LookupTrigger trigger = UserInput, const QString& lookupString = QString());
    void goToStartupAddress(const QString& lookupString = QString());
    bool setDomainUrl(const QUrl& domainURL, LookupTrigger trigger);
    bool setHostAndPort(const QString& host, LookupTrigger trigger, quint16 port = 0);
    void pushHistory(LookupTrigger trigger);

    // Viewpoints and the strings that describe where the avatar is.
    bool handleViewpoint(const QString& viewpointString, bool shouldFace, LookupTrigger trigger,
                         bool definitelyPathOnly = false, const QString& pathString = QString());
    void followPath(const QString& path, LookupTrigger trigger, bool wasPathOnly = false);
    QString currentPath(bool withOrientation = true) const;
    QString currentFacingPath() const;
    QUrl currentDomainAddress(bool domainOnly = false) const;
    QUrl currentAddress(bool domainOnly = false) const;
    QUrl currentNetworkedAddress(bool domainOnly = false) const;
    QUrl currentFacingAddress() const;
    QUrl currentNetworkedFacingAddress() const;
    QString getPlaceName() const;

    QString getNewHostLookupPath() const;
    QUrl getLastVisitedURL() const { return _lastVisitedURL; }
    QUrl getPreviousAPILookup() const { return _previousAPILookup; }
    QUuid getRootPlaceID() const { return _rootPlaceID; }
    bool canGoForward() const;

public Q_SLOTS:
    void handleLookupString(const QString& lookupString, bool fromSuggestions = false);
    bool goToViewpointForPath(const QString& viewpointString, const QString& pathString);
    void goBack();
    void goForward();
    void goToLocalHostpanel(const QString& path = "", LookupTrigger trigger = StartupFromSettings);
    void goToEntry(LookupTrigger trigger = StartupFromSettings);
    void goToUser(const QString& username, bool shouldMatchOrientation = true);
    void goToLastAddress();
    bool canGoBack() const;
    void refreshPreviousLookup();
    void storeCurrentAddress();
    void copyAddress();
    void copyPath();
    void lookupShareableNameForDomainID(const QUuid& domainID);
    void handleAPIResponse(QNetworkReply* requestReply);
    void handleAPIError(QNetworkReply* errorReply);
    void handleShareableNameAPIResponse(QNetworkReply* requestReply);

Q_SIGNALS:
    void lookupResultsFinished();
    void lookupResultIsOffline();
    void lookupResultIsNotFound();
    void possibleDomainChangeRequired(const QUrl& domainURL, const QUuid& domainID);
    void possibleDomainChangeRequiredViaICEForID(const QString& iceServerHostname, const QUuid& domainID);
    void locationChangeRequired(const glm::vec3& newPosition, bool hasOrientationChange,
                                const glm::quat& newOrientation, bool shouldFaceLocation);
    void pathChangeRequired(const QString& newPath);
    void hostChanged(const QString& newHost);
    void goBackPossible(bool isPossible);
    void goForwardPossible(bool isPossible);

private:
    bool tryNetworkAddress(const QString& lookupString, LookupTrigger trigger, bool& hostChanged);
    void lookupPlaceName(const QString& name, const QString& overridePath, LookupTrigger trigger);
    void lookupDomainID(const QString& domainID, const QString& overridePath, LookupTrigger trigger);
    void sendLookup(const QString& path, int authType, const QString& overridePath, LookupTrigger trigger);
    void followLookupReply(const QVariantMap& reply, QNetworkReply* requestReply);
    void flagConnectionStep(int connectionStep);
    void clearConnectWithoutAvatarEntitiesAsked();
    void copyToClipboard(const QString& text);
    // The domain URL, with the current path when it is a networked domain.
    QUrl domainAddressWithPath() const;

    // Shared with the node list's thread: the domain URL, the shareable name, the lookup path and
    // the history are read and written under this lock, never across a signal.
    mutable QReadWriteLock _lock;
    QUrl _domainURL;
    QString _shareablePlaceName;
    QString _newHostLookupPath;
    QStack<QUrl> _backStack;
    QStack<QUrl> _forwardStack;

    QUrl _lastVisitedURL;
    QUrl _previousAPILookup;
    QUuid _rootPlaceID;
    PositionGetter _positionGetter;
    OrientationGetter _orientationGetter;
    DomainLink* _domainLink{nullptr};
};

Q_DECLARE_METATYPE(AddressManager::LookupTrigger)
