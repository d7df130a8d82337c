#pragma once

// A script's handle on a prefetched resource: its state and progress.

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QUrl>

class Resource;

class ScriptableResource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ getURL)
    Q_PROPERTY(int state READ getState NOTIFY stateChanged)
public:
    enum State { QUEUED, LOADING, LOADED, FINISHED, FAILED };
    Q_ENUM(State)

    explicit ScriptableResource(const QUrl& url);

    Q_INVOKABLE void release();

    const QUrl& getURL() const { return _url; }
    int getState() const { return int(_state); }
    const QSharedPointer<Resource>& getResource() const { return _resource; }
    void setResource(const QSharedPointer<Resource>& resource) { _resource = resource; }
    // Follows the resource's loading until it finishes.
    void follow();

    bool isInScript() const;
    void setInScript(bool isInScript);

Q_SIGNALS:
    void progressChanged(uint64_t bytesReceived, uint64_t bytesTotal);
    void stateChanged(int state);

public Q_SLOTS:
    void loadingChanged();
    void loadedChanged();
    void finished(bool success);

private:
    void disconnectHelper();

    QSharedPointer<Resource> _resource;
    QMetaObject::Connection _progressConnection;
    QMetaObject::Connection _loadingConnection;
    QMetaObject::Connection _loadedConnection;
    QMetaObject::Connection _finishedConnection;
    QUrl _url;
    State _state{QUEUED};
};
