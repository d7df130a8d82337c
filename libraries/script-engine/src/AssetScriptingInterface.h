#pragma once

// The `Assets` object of every script: the domain's asset server through "atp:" URLs, gzip, and
// promise chains whose callbacks always run on the script's thread.

#include <BaseAssetScriptingInterface.h>

#include "ScriptValue.h"
#include "Scriptable.h"

class ScriptManager;

class AssetScriptingInterface : public BaseAssetScriptingInterface, public Scriptable {
    Q_OBJECT
public:
    explicit AssetScriptingInterface(ScriptManager* manager);

    Q_INVOKABLE void uploadData(QString data, const ScriptValue& callback);
    Q_INVOKABLE void downloadData(QString url, const ScriptValue& callback);
    Q_INVOKABLE void setMapping(QString path, QString hash, const ScriptValue& callback);
    Q_INVOKABLE void getMapping(QString path, const ScriptValue& callback);
    Q_INVOKABLE void setBakingEnabled(QString path, bool enabled, const ScriptValue& callback);
    Q_INVOKABLE void getAsset(const ScriptValue& options, const ScriptValue& scope,
                              const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void putAsset(const ScriptValue& options, const ScriptValue& scope,
                              const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void deleteAsset(const ScriptValue& options, const ScriptValue& scope,
                                 const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void resolveAsset(const ScriptValue& options, const ScriptValue& scope,
                                  const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void decompressData(const ScriptValue& options, const ScriptValue& scope,
                                    const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void compressData(const ScriptValue& options, const ScriptValue& scope,
                                  const ScriptValue& callback = ScriptValue());

    // Local disk cache of downloaded assets.
    Q_INVOKABLE bool initializeCache();
    Q_INVOKABLE bool canWriteCacheValue(const QUrl& url);
    Q_INVOKABLE void getCacheStatus(const ScriptValue& scope, const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void queryCacheMeta(const ScriptValue& options, const ScriptValue& scope,
                                    const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void loadFromCache(const ScriptValue& options, const ScriptValue& scope,
                                   const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void saveToCache(const ScriptValue& options, const ScriptValue& scope,
                                 const ScriptValue& callback = ScriptValue());
    Q_INVOKABLE void saveToCache(const QUrl& url, const QByteArray& data, const QVariantMap& metadata,
                                 const ScriptValue& scope, const ScriptValue& callback = ScriptValue());

    // How long initializeCache waits for the asset client's answer.
    static constexpr int CACHE_QUERY_TIMEOUT_MSECS = 10000;

    // Registers the promise type with the manager's engine.
    static void registerPromiseType(ScriptManager* manager);

private:
    bool jsVerify(bool condition, const QString& message);
    ScriptValue jsBindCallback(const ScriptValue& scope, const ScriptValue& callback);
    Promise jsPromiseReady(Promise promise, const ScriptValue& scope, const ScriptValue& callback);
    void jsCallback(const ScriptValue& handler, const ScriptValue& error, const QVariantMap& result);
    void jsCallback(const ScriptValue& handler, const ScriptValue& error, const ScriptValue& result);
    Promise makePromise(const QString& hint);
    QByteArray bytesOf(const ScriptValue& value);
    ScriptValue thisObject();
    void gzipForScript(const ScriptValue& data, const ScriptValue& scope, const ScriptValue& callback, bool compressing,
                       int level);

    ScriptManager* _scriptManager;
};
