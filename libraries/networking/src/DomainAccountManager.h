#pragma once

// Signs in to a domain's own account server when the domain asks for it, and keeps the tokens per
// domain for the rest of the run (never on disk).

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <DependencyManager.h>

struct DomainAccountDetails {
    QUrl domainURL;
    QUrl authURL;
    QString clientID;
    QString username;
    QString accessToken;
    QString refreshToken;
    QString authedDomainName;
};

class DomainAccountManager : public QObject, public Dependency {
    Q_OBJECT
public:
    DomainAccountManager();

    void setDomainURL(const QUrl& domainURL);
    void setAuthURL(const QUrl& authURL);
    void setClientID(const QString& clientID) { _currentAuth.clientID = clientID; }

    bool hasLogIn() const { return !_currentAuth.authURL.isEmpty(); }
    bool isLoggedIn() const { return hasLogIn() && !_currentAuth.accessToken.isEmpty(); }

    const QString& getUsername() const { return _currentAuth.username; }
    const QString& getAccessToken() const { return _currentAuth.accessToken; }
    const QString& getRefreshToken() const { return _currentAuth.refreshToken; }
    const QString& getAuthedDomainName() const { return _currentAuth.authedDomainName; }

    void setAuthRequiredDelay(int msecs) { _authRequiredDelay = msecs; }

public Q_SLOTS:
    void requestAccessToken(const QString& username, const QString& password);
    void requestAccessTokenFinished();
    Q_INVOKABLE bool checkAndSignalForAccessToken();

Q_SIGNALS:
    void hasLogInChanged(bool hasLogIn);
    // domain: the account server's origin (scheme, host and port), for the prompt to show.
    void authRequired(const QString& domain);
    void loginComplete();
    void loginFailed();
    void logoutComplete();
    void newTokens();

private:
    DomainAccountDetails _currentAuth;
    QHash<QUrl, DomainAccountDetails> _knownDomainAccounts;
    int _authRequiredDelay{500};
};
