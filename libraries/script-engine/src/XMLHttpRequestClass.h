#pragma once

// The browser-shaped HTTP client scripts make with `new XMLHttpRequest()`.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "ScriptValue.h"

class ScriptContext;
class ScriptEngine;

class XMLHttpRequestClass : public QObject {
    Q_OBJECT
    Q_PROPERTY(ScriptValue response READ getResponse)
    Q_PROPERTY(ScriptValue responseText READ getResponseText)
    Q_PROPERTY(QString responseType READ getResponseType WRITE setResponseType)
    // Numbers as plain ints: they are read in every ready-state callback, and an int reaches the
    // script without a script value made for it first.
    Q_PROPERTY(int status READ getStatus)
    Q_PROPERTY(QString statusText READ getStatusText)
    Q_PROPERTY(int readyState READ getReadyState)
    Q_PROPERTY(int errorCode READ getError)
    Q_PROPERTY(int timeout READ getTimeout WRITE setTimeout)
    Q_PROPERTY(int UNSENT READ getUnsent)
    Q_PROPERTY(int OPENED READ getOpened)
    Q_PROPERTY(int HEADERS_RECEIVED READ getHeadersReceived)
    Q_PROPERTY(int LOADING READ getLoading)
    Q_PROPERTY(int DONE READ getDone)
    Q_PROPERTY(ScriptValue ontimeout READ getOnTimeout WRITE setOnTimeout)
    Q_PROPERTY(ScriptValue onreadystatechange READ getOnReadyStateChange WRITE setOnReadyStateChange)
public:
    enum ReadyState { UNSENT = 0, OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4 };
    // Redirects an object follows in its whole life.
    static constexpr int MAX_REDIRECTS = 5;

    explicit XMLHttpRequestClass(ScriptEngine* engine);
    ~XMLHttpRequestClass() override;

    // What `new XMLHttpRequest()` calls.
    static ScriptValue constructor(ScriptContext* context, ScriptEngine* engine);

    ScriptValue getResponse() const { return _responseData; }
    ScriptValue getResponseText() const;
    QString getResponseType() const { return _responseType; }
    void setResponseType(const QString& type) { _responseType = type; }
    int getStatus() const;
    QString getStatusText() const;
    int getReadyState() const { return _readyState; }
    int getError() const { return _errorCode; }
    int getTimeout() const { return _timeout; }
    void setTimeout(int timeout) { _timeout = timeout; }
    int getUnsent() const { return UNSENT; }
    int getOpened() const { return OPENED; }
    int getHeadersReceived() const { return HEADERS_RECEIVED; }
    int getLoading() const { return LOADING; }
    int getDone() const { return DONE; }
    ScriptValue getOnTimeout() const { return _onTimeout; }
    void setOnTimeout(const ScriptValue& function) { _onTimeout = function; }
    ScriptValue getOnReadyStateChange() const { return _onReadyStateChange; }
    void setOnReadyStateChange(const ScriptValue& function) { _onReadyStateChange = function; }

public Q_SLOTS:
    void abort();
    void setRequestHeader(const QString& name, const QString& value);
    void open(const QString& method, const QString& url, bool async = true, const QString& username = QString(),
              const QString& password = QString());
    void send();
    void send(const ScriptValue& data);
    ScriptValue getAllResponseHeaders() const;
    ScriptValue getResponseHeader(const QString& name) const;

Q_SIGNALS:
    void requestComplete();

private Q_SLOTS:
    void requestFinished();
    void requestError(QNetworkReply::NetworkError code);
    void requestMetaDataChanged();
    void requestDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void requestTimeout();

private:
    void setReadyState(ReadyState state);
    void doSend();
    void disconnectFromReply(QNetworkReply* reply);
    void abortRequest();
    // Ends the request without a transfer (a refused URL), reported as the reply would be.
    void failWithoutReply(QNetworkReply::NetworkError code);
    bool mayReach(const QUrl& url) const;
    void waitForCompletion();
    void readReplyBody(QNetworkReply* reply);

    ScriptEngine* _engine;
    bool _async{true};
    QUrl _url;
    QString _method;
    QString _responseType;
    QNetworkRequest _request;
    QNetworkReply* _reply{nullptr};
    QByteArray _sendData;
    QByteArray _rawResponseData;
    ScriptValue _responseData;
    ScriptValue _onTimeout;
    ScriptValue _onReadyStateChange;
    ReadyState _readyState{UNSENT};
    QNetworkReply::NetworkError _errorCode{QNetworkReply::NoError};
    int _timeout{0};
    QTimer _timer;
    int _numRedirects{0};
};
