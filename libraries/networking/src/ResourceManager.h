#pragma once

// The factory of resource requests: normalises URLs, applies prefix overrides, picks the request
// class by scheme and runs every fetch on one worker thread.

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <DependencyManager.h>

class ResourceRequest;

class ResourceManager : public QObject, public Dependency {
    Q_OBJECT
public:
    explicit ResourceManager(bool atpSupportEnabled = true);
    ~ResourceManager() override;

    ResourceRequest* createResourceRequest(QObject* parent, const QUrl& url, bool isObservable = true,
                                           qint64 callerId = -1, const QString& extra = QString());
    QUrl normalizeURL(const QUrl& url);
    // An override never changes a URL's scheme. Scripts reach this only when they run locally
    // (trusted); a domain's scripts must not redirect what the client fetches.
    void setUrlPrefixOverride(const QString& prefix, const QString& replacement);
    // Blocks the calling thread until the answer is known.
    bool resourceExists(const QUrl& url);
    void cleanup();

    QThread* getThread() { return &_thread; }
    bool isAtpSupportEnabled() const { return _atpSupportEnabled; }

    // Local files are served only from the program's own resources and from what the user opened
    // locally (a serverless domain's folder, local scripts); a domain naming any other path gets
    // AccessDenied. These keep that list for the process.
    static void addTrustedLocalPath(const QString& fileOrFolder);
    static void clearTrustedLocalPaths();
    static bool isLocalFileTrusted(const QString& localPath);

private:
    QString applyPrefixOverrides(QString text);

    const bool _atpSupportEnabled;
    QThread _thread;
    QMap<QString, QString> _prefixMap;
    QMutex _prefixMapLock;
};
