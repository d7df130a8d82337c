// The browser-shaped HTTP client scripts make with `new XMLHttpRequest()`.

#include "XMLHttpRequestClass.h"

#include <limits>

#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtNetwork/QHostAddress>

#include <AccountManager.h>
#include <DependencyManager.h>
#include <MetaverseServerURL.h>
#include <NetworkAccessManager.h>
#include <NodeList.h>
#include <ResourceRequestObserver.h>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptManager.h"
#include "ScriptPermissions.h"

namespace {

const QByteArray AUTHORIZATION_HEADER = "Authorization";
// How often a synchronous send looks whether its script is being stopped.
const int STOP_POLL_MSECS = 20;
// At least the reply's own buffer chunk (16 KiB), so that reads bypass it.
constexpr int READ_CHUNK_BYTES = 16384;

bool isHttp(const QUrl& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == "https" ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b);
}

// Loopback, private, link-local and unique-local addresses, named or literal.
bool isLocalHost(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0 || host.endsWith(".localhost", Qt::CaseInsensitive)) {
        return true;
    }
    QHostAddress address;
    if (!address.setAddress(host)) {
        return false;
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        address = QHostAddress(v4);
    }
    return address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() ||
           address.isInSubnet(QHostAddress("10.0.0.0"), 8) || address.isInSubnet(QHostAddress("172.16.0.0"), 12) ||
           address.isInSubnet(QHostAddress("192.168.0.0"), 16) || address.isInSubnet(QHostAddress("0.0.0.0"), 8) ||
           address.isInSubnet(QHostAddress("100.64.0.0"), 10);
}

// Text up to its first zero byte, as scripts see it.
QString textUpToZero(const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

XMLHttpRequestClass::XMLHttpRequestClass(ScriptEngine* engine) : _engine(engine) {
    _request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    _onTimeout = _engine->nullValue();
    _onReadyStateChange = _engine->nullValue();
    _timer.setSingleShot(true);
    _timer.setParent(this);
}

XMLHttpRequestClass::~XMLHttpRequestClass() {
    if (_reply) {
        disconnectFromReply(_reply);
        _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
}

ScriptValue XMLHttpRequestClass::constructor(ScriptContext*, ScriptEngine* engine) {
    return engine->newQObject(new XMLHttpRequestClass(engine), ScriptEngine::ScriptOwnership);
}

ScriptValue XMLHttpRequestClass::getResponseText() const {
    return _engine->newValue(textUpToZero(_rawResponseData));
}

int XMLHttpRequestClass::getStatus() const {
    return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QString XMLHttpRequestClass::getStatusText() const {
    return _reply ? _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString() : QString();
}

ScriptValue XMLHttpRequestClass::getAllResponseHeaders() const {
    QString headers;
    if (_reply) {
        for (const QNetworkReply::RawHeaderPair& header : _reply->rawHeaderPairs()) {
            headers += QString::fromLatin1(header.first) + ": " + QString::fromLatin1(header.second) + "\n";
        }
    }
    return _engine->newValue(headers);
}

ScriptValue XMLHttpRequestClass::getResponseHeader(const QString& name) const {
    const QByteArray key = name.toLatin1();
    if (_reply && _reply->hasRawHeader(key)) {
        return _engine->newValue(QString::fromLatin1(_reply->rawHeader(key)));
    }
    return _engine->nullValue();
}

void XMLHttpRequestClass::setReadyState(ReadyState state) {
    if (state == _readyState) {
        return;
    }
    _readyState = state;
    if (_onReadyStateChange.isFunction()) {
        _onReadyStateChange.call(_engine->nullValue());
    }
}

void XMLHttpRequestClass::open(const QString& method, const QString& url, bool async, const QString& username,
                               const QString& password) {
    if (_readyState != UNSENT) {
        return;
    }
    _method = method;
    _async = async;
    _url = QUrl(url, QUrl::TolerantMode);

    // The account's token goes to the directory service's API alone, and only from the user's own scripts.
    ScriptManager* manager = ScriptManager::fromEngine(_engine);
    const QString apiPrefix = getMetaverseServerURL().toString() + "/api/";
    if (manager && manager->isClientScript() && ScriptPermissions::urlMatchesPrefix(_url, apiPrefix)) {
        if (DependencyManager::isSet<AccountManager>()) {
            QSharedPointer<AccountManager> accounts = DependencyManager::get<AccountManager>();
            // Read only: asking the account manager to check its token could start a refresh from
            // this thread, and its network access manager belongs to another.
            const OAuthAccessToken token = accounts->getAccountInfo().getAccessToken();
            if (!token.token.isEmpty() && (token.expiryTimestamp == -1 || !token.isExpired())) {
                _request.setRawHeader(AUTHORIZATION_HEADER, "Bearer " + token.token.toUtf8());
            }
            // Directory-service calls trust what the account's own requests trust.
            _request.setSslConfiguration(accounts->getSslConfiguration());
        }
    }
    if (!username.isEmpty() && !password.isEmpty()) {
        _url.setUserName(username, QUrl::DecodedMode);
        _url.setPassword(password, QUrl::DecodedMode);
    }
    _request.setUrl(_url);
    setReadyState(OPENED);
}

void XMLHttpRequestClass::setRequestHeader(const QString& name, const QString& value) {
    _request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/5.0 (VantreInterface)"));
    _request.setRawHeader(name.toLatin1(), value.toLatin1());
}

void XMLHttpRequestClass::send() {
    send(_engine->nullValue());
}

void XMLHttpRequestClass::send(const ScriptValue& data) {
    if (_readyState != OPENED || _reply) {
        return;
    }
    if (data.isNull()) {
        _sendData.clear();
    } else if (data.isObject()) {
        _sendData = _engine->convert(data, QMetaType::QByteArray).toByteArray();
    } else {
        _sendData = data.toString().toUtf8();
    }
    doSend();
    if (!_async) {
        waitForCompletion();
    }
}

void XMLHttpRequestClass::waitForCompletion() {
    if (_readyState == DONE) {
        return;
    }
    QEventLoop loop;
    connect(this, &XMLHttpRequestClass::requestComplete, &loop, &QEventLoop::quit);
    // A silent server must not hold a script that is being stopped, nor its thread.
    QTimer stopCheck;
    ScriptManager* manager = ScriptManager::fromEngine(_engine);
    connect(&stopCheck, &QTimer::timeout, &loop, [this, manager, &loop] {
        if (manager && (manager->isStopping() || manager->isFinished())) {
            abortRequest();
            _errorCode = QNetworkReply::OperationCanceledError;
            loop.quit();
        }
    });
    stopCheck.start(STOP_POLL_MSECS);
    loop.exec();
}

bool XMLHttpRequestClass::mayReach(const QUrl& url) const {
    if (!isHttp(url)) {
        return false;
    }
    // Domain content reaches the user's own network only when the domain itself lives there.
    ScriptManager* manager = ScriptManager::fromEngine(_engine);
    if (manager && (manager->isEntityClientScript() || manager->isEntityServerScript()) && isLocalHost(url.host())) {
        return DependencyManager::isSet<NodeList>() &&
               isLocalHost(DependencyManager::get<NodeList>()->getDomainHandler().getHostname());
    }
    return true;
}

void XMLHttpRequestClass::failWithoutReply(QNetworkReply::NetworkError code) {
    QTimer::singleShot(0, this, [this, code] {
        _errorCode = code;
        setReadyState(DONE);
        Q_EMIT requestComplete();
    });
}

void XMLHttpRequestClass::doSend() {
    const QUrl url = _request.url();
    if (DependencyManager::isSet<ResourceRequestObserver>()) {
        DependencyManager::get<ResourceRequestObserver>()->update(url, -1, "XMLHttpRequestClass::doSend");
    }
    if (!mayReach(url)) {
        qCWarning(scriptengine) << "XMLHttpRequest refused:" << url.toDisplayString(QUrl::RemoveUserInfo);
        failWithoutReply(isHttp(url) ? QNetworkReply::ContentAccessDenied : QNetworkReply::ProtocolUnknownError);
        return;
    }
    const QByteArray verb = _method.toLatin1();
    // A body device, even an empty one, is fed to the network thread by a queued exchange per
    // request: a GET or HEAD without a body goes without one.
    const bool bodiless = _sendData.isEmpty() && (verb == "GET" || verb == "HEAD");
    _reply = bodiless ? NetworkAccessManager::getInstance().sendCustomRequest(_request, verb)
                      : NetworkAccessManager::getInstance().sendCustomRequest(_request, verb, _sendData);
    connect(_reply, &QNetworkReply::finished, this, &XMLHttpRequestClass::requestFinished);
    connect(_reply, &QNetworkReply::errorOccurred, this, &XMLHttpRequestClass::requestError);
    connect(_reply, &QNetworkReply::downloadProgress, this, &XMLHttpRequestClass::requestDownloadProgress);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &XMLHttpRequestClass::requestMetaDataChanged);
    if (_timeout > 0) {
        _timer.start(_timeout);
        connect(&_timer, &QTimer::timeout, this, &XMLHttpRequestClass::requestTimeout, Qt::UniqueConnection);
    }
}

void XMLHttpRequestClass::disconnectFromReply(QNetworkReply* reply) {
    disconnect(reply, nullptr, this, nullptr);
}

void XMLHttpRequestClass::abortRequest() {
    disconnect(&_timer, &QTimer::timeout, this, &XMLHttpRequestClass::requestTimeout);
    _timer.stop();
    if (_reply) {
        disconnectFromReply(_reply);
        _reply->abort();
        _reply->deleteLater();
        _reply = nullptr;
    }
}

void XMLHttpRequestClass::abort() {
    abortRequest();
}

void XMLHttpRequestClass::requestMetaDataChanged() {
    const QVariant target = _reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid() || _numRedirects >= MAX_REDIRECTS) {
        return;
    }
    const QUrl from = _request.url();
    const QUrl to = _url.resolved(QUrl(target.toUrl().toString()));
    // Never to a weaker scheme: the reply then ends as the redirect itself.
    if (!isHttp(to) || (from.scheme() == "https" && to.scheme() != "https")) {
        qCWarning(scriptengine) << "XMLHttpRequest not following a redirect from"
                                << from.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) << "to"
                                << to.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        return;
    }
    ++_numRedirects;
    abortRequest();
    if (!sameOrigin(from, to)) {
        // Credentials were meant for the first origin only.
        _request.setRawHeader(AUTHORIZATION_HEADER, QByteArray());
        _request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    }
    _request.setUrl(to);
    doSend();
}

void XMLHttpRequestClass::requestDownloadProgress(qlonglong bytesReceived, qlonglong) {
    if (_readyState == OPENED && bytesReceived > 0) {
        const auto hold = _engine->hold();
        setReadyState(HEADERS_RECEIVED);
        setReadyState(LOADING);
    }
}

void XMLHttpRequestClass::requestError(QNetworkReply::NetworkError) {
    // Read once the reply has finished.
}

void XMLHttpRequestClass::requestFinished() {
    disconnect(&_timer, &QTimer::timeout, this, &XMLHttpRequestClass::requestTimeout);
    _timer.stop();
    const auto hold = _engine->hold();
    QNetworkReply* reply = _reply;
    _errorCode = reply->error();
    if (_errorCode == QNetworkReply::NoError) {
        readReplyBody(reply);
        if (_responseType == "json") {
            // Checked first (wrapped so that scalars parse too): JSON.parse must not leave an exception behind.
            const QString text = textUpToZero(_rawResponseData);
            QJsonParseError error;
            const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
            _responseData = _engine->nullValue();
            if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
                const ScriptValue parse = _engine->globalObject().property("JSON").property("parse");
                _responseData = parse.call(_engine->nullValue(), ScriptValueList{_engine->newValue(text)});
            }
        } else if (_responseType == "arraybuffer") {
            _responseData = _engine->newArrayBuffer(_rawResponseData);
        } else {
            _responseData = _engine->newValue(textUpToZero(_rawResponseData));
        }
    }
    setReadyState(DONE);
    Q_EMIT requestComplete();
    if (_reply == reply) {
        disconnectFromReply(reply);
        reply->deleteLater();
        _reply = nullptr;
    }
}

void XMLHttpRequestClass::readReplyBody(QNetworkReply* reply) {
    // Reads of at least the reply's buffer chunk go straight to the caller's memory; smaller ones
    // would first fill a fresh 16 KiB block of the reply's own, on every request.
    const qint64 available = reply->bytesAvailable();
    if (available >= READ_CHUNK_BYTES && available < std::numeric_limits<int>::max() / 2) {
        const int start = _rawResponseData.size();
        _rawResponseData.resize(start + int(available));
        const qint64 count = reply->read(_rawResponseData.data() + start, available);
        _rawResponseData.resize(start + int(qMax<qint64>(count, 0)));
    } else if (available > 0) {
        _rawResponseData.reserve(_rawResponseData.size() + int(available));
    }
    char chunk[READ_CHUNK_BYTES];
    qint64 count;
    while ((count = reply->read(chunk, READ_CHUNK_BYTES)) > 0) {
        _rawResponseData.append(chunk, int(count));
    }
}

void XMLHttpRequestClass::requestTimeout() {
    const auto hold = _engine->hold();
    if (_onTimeout.isFunction()) {
        _onTimeout.call(_engine->nullValue());
    }
    abortRequest();
    _errorCode = QNetworkReply::TimeoutError;
    setReadyState(DONE);
    Q_EMIT requestComplete();
}
