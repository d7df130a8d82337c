// The `Assets` object of every script: the domain's asset server through "atp:" URLs, gzip, and
// promise chains whose callbacks always run on the script's thread.

#include "AssetScriptingInterface.h"

#include <algorithm>
#include <future>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <AssetClient.h>
#include <AssetRequest.h>
#include <AssetUpload.h>
#include <AssetUtils.h>
#include <Clock.h>
#include <Gzip.h>
#include <MappingRequest.h>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptEngineLogging.h"
#include "ScriptManager.h"
#include "ScriptManagerHelpers.h"

namespace {

using Promise = MiniPromise::Promise;

ScriptValue promiseToScriptValue(ScriptEngine* engine, const Promise& promise) {
    return engine->newQObject(promise.get(), ScriptEngine::QtOwnership);
}

bool promiseFromScriptValue(const ScriptValue&, Promise& promise) {
    promise = nullptr;
    return false;
}

// Settles next the way promise settles.
void forward(const Promise& promise, const Promise& next) {
    promise->finally([next](QString error, QVariantMap result) { next->handle(error, result); });
}

// What a MIME type is told from: its magic rules look no further than about 19 KiB in, so a copy of
// the start stands for the whole, and later writes by the script into its buffers change nothing.
constexpr int SNIFFED_BYTES = 64 * 1024;

// The start of bytes as it is now. An array of our own that nobody else can write to is shared,
// not copied.
QByteArray sniffedPart(const QByteArray& bytes, bool writableByScript) {
    if (!writableByScript && bytes.size() <= SNIFFED_BYTES) {
        return bytes;
    }
    return QByteArray(bytes.constData(), std::min(bytes.size(), SNIFFED_BYTES));
}

// The type of the uncompressed side, worked out again from a whole gzip stream: gunzip restores it
// byte for byte, so the compressed side's snapshot is all a result needs to keep.
QString contentTypeOfGunzipped(const QByteArray& stream) {
    QByteArray start;
    // Capped at what is sniffed: a failure past that point changes nothing here.
    gunzip(stream, start, SNIFFED_BYTES);
    return BaseAssetScriptingInterface::contentTypeOf(start);
}

QString typeNameOf(const ScriptValue& value) {
    return QString::fromLatin1(value.toVariant().typeName());
}

QString notAFunction(const ScriptValue& function) {
    return QString("jsBindCallback -- .callback is not a function (%1)").arg(typeNameOf(function));
}

} // namespace

AssetScriptingInterface::AssetScriptingInterface(ScriptManager* manager)
    : BaseAssetScriptingInterface(manager), _scriptManager(manager) {
    qCDebug(scriptengine) << "AssetScriptingInterface::AssetScriptingInterface" << parent();
}

void AssetScriptingInterface::registerPromiseType(ScriptManager* manager) {
    scriptRegisterMetaType<Promise, promiseToScriptValue, promiseFromScriptValue>(manager->engine().get(),
                                                                                  "MiniPromise::Promise");
}

bool AssetScriptingInterface::jsVerify(bool condition, const QString& message) {
    if (condition) {
        return true;
    }
    if (ScriptContext* context = Scriptable::context()) {
        context->throwError(message);
    } else {
        qCDebug(scriptengine) << "WARNING -- jsVerify failed outside of a valid JS context: " + message;
    }
    return false;
}

ScriptValue AssetScriptingInterface::thisObject() {
    ScriptContext* context = Scriptable::context();
    return context ? context->thisObject() : ScriptValue();
}

ScriptValue AssetScriptingInterface::jsBindCallback(const ScriptValue& scope, const ScriptValue& callback) {
    const ScriptValue handler = makeScopedCallbackObject(scope, callback);
    const ScriptValue function = handler.property("callback");
    if (handler.isObject() && function.isFunction()) {
        return handler;
    }
    jsVerify(false, notAFunction(function));
    return ScriptValue();
}

Promise AssetScriptingInterface::makePromise(const QString& hint) {
    if (!QMetaType::isRegistered(QMetaType::type("MiniPromise::Promise"))) {
        qDebug() << "makePromise -- registered MetaType<MiniPromise::Promise>:"
                 << qRegisterMetaType<Promise>("MiniPromise::Promise");
    }
    return std::make_shared<MiniPromise>(hint);
}

Promise AssetScriptingInterface::jsPromiseReady(Promise promise, const ScriptValue& scope,
                                                const ScriptValue& callback) {
    const ScriptValue handler = jsBindCallback(scope, callback);
    if (!jsVerify(handler.isValid(), "jsPromiseReady -- invalid callback handler")) {
        return nullptr;
    }
    promise->finally([this, handler](QString error, QVariantMap result) {
        ScriptEnginePointer engine = handler.engine();
        jsCallback(handler, engine ? engine->newValue(error) : ScriptValue(), result);
    });
    return promise;
}

void AssetScriptingInterface::jsCallback(const ScriptValue& handler, const ScriptValue& error,
                                         const QVariantMap& result) {
    ScriptEnginePointer engine = handler.engine();
    jsCallback(handler, error, engine ? scriptValueFromValue(engine.get(), result) : ScriptValue());
}

void AssetScriptingInterface::jsCallback(const ScriptValue& handler, const ScriptValue& error,
                                         const ScriptValue& result) {
    ScriptEngine* engine = _scriptManager->engine().get();
    ScriptContextGuard guard(engine->currentContext());
    const ScriptValue errorValue = error.toBool() ? error : engine->nullValue();
    const ScriptValue function = handler.property("callback");
    if (!handler.isObject() || !function.isFunction()) {
        jsVerify(false, QString("jsCallback -- .callback is not a function (%1)").arg(typeNameOf(function)));
        return;
    }
    callScopedCallbackObject(handler, errorValue, result);
}

QByteArray AssetScriptingInterface::bytesOf(const ScriptValue& value) {
    if (value.isString()) {
        return value.toString().toUtf8();
    }
    ScriptEnginePointer engine = value.engine();
    return engine ? engine->convert(value, QMetaType::QByteArray).toByteArray() : QByteArray();
}

void AssetScriptingInterface::uploadData(QString data, const ScriptValue& callback) {
    const ScriptValue handler = jsBindCallback(thisObject(), callback);
    AssetUpload* upload = DependencyManager::get<AssetClient>()->createUpload(data.toUtf8());
    Promise deferred = makePromise("AssetScriptingInterface::uploadData");
    deferred->finally([this, handler](QString error, QVariantMap result) {
        ScriptEngine* engine = _scriptManager->engine().get();
        if (!error.isEmpty()) {
            // A failed upload has no URL nor hash: say why instead.
            jsCallback(handler, engine->nullValue(), engine->newValue(error));
            return;
        }
        jsCallback(handler, engine->newValue(result.value("url").toString()),
                   engine->newValue(result.value("hash").toString()));
    });
    connect(upload, &AssetUpload::finished, upload, [deferred](AssetUpload* upload, const QString& hash) {
        if (upload->getError() != AssetUpload::NoError || hash.isEmpty()) {
            deferred->reject(upload->getErrorString(), {{"error", int(upload->getError())}});
        } else {
            deferred->resolve(QVariantMap{{"url", "atp:" + hash}, {"hash", hash}});
        }
        upload->deleteLater();
    });
    upload->start();
}

void AssetScriptingInterface::downloadData(QString url, const ScriptValue& callback) {
    if (!url.startsWith("atp:")) {
        qCDebug(scriptengine) << "AssetScriptingInterface::downloadData url must be of form atp:<hash-value>";
        return;
    }
    const QString hash = extractAssetHash(url);
    const ScriptValue handler = jsBindCallback(thisObject(), callback);
    AssetRequest* request = DependencyManager::get<AssetClient>()->createRequest(hash);
    Promise deferred = makePromise("AssetScriptingInterface::downloadData");
    deferred->finally([this, handler](QString error, QVariantMap result) {
        ScriptEngine* engine = _scriptManager->engine().get();
        QVariantMap details{{"errorMessage", error}};
        jsCallback(handler, engine->newValue(result.value("data").toString()), details);
    });
    connect(request, &AssetRequest::finished, request, [deferred](AssetRequest* request) {
        if (request->getError() == AssetRequest::NoError) {
            deferred->resolve(QVariantMap{{"data", QString::fromUtf8(request->getData())}});
        } else {
            // Reported to the script too: a download that never calls back can't be told from a slow one.
            qCDebug(scriptengine) << "AssetScriptingInterface::downloadData ERROR: " << request->getErrorString();
            deferred->reject(request->getErrorString());
        }
        request->deleteLater();
    });
    request->start();
}

void AssetScriptingInterface::setMapping(QString path, QString hash, const ScriptValue& callback) {
    const ScriptValue handler = jsBindCallback(thisObject(), callback);
    SetMappingRequest* request = DependencyManager::get<AssetClient>()->createSetMappingRequest(path, hash);
    Promise deferred = makePromise("AssetScriptingInterface::setMapping");
    deferred->finally([this, handler](QString error, QVariantMap result) {
        jsCallback(handler, _scriptManager->engine()->newValue(error), result);
    });
    connect(request, &SetMappingRequest::finished, request, [deferred](SetMappingRequest* request) {
        deferred->handle(request->getError() == MappingRequest::NoError ? QString() : request->getErrorString(),
                         {{"error", int(request->getError())}});
        request->deleteLater();
    });
    request->start();
}

void AssetScriptingInterface::getMapping(QString path, const ScriptValue& callback) {
    const QString atpPath = getATPUrl(path).path(QUrl::FullyDecoded);
    const ScriptValue handler = jsBindCallback(thisObject(), callback);
    if (!jsVerify(isValidFilePath(atpPath), "invalid ATP file path: " + path + "(path:" + atpPath + ")") ||
        !jsVerify(callback.isFunction(), "expected second parameter to be a callback function")) {
        return;
    }
    getAssetInfo(atpPath)->finally([this, handler](QString error, QVariantMap result) {
        ScriptEngine* engine = _scriptManager->engine().get();
        jsCallback(handler, engine->newValue(error), engine->newValue(result.value("hash").toString()));
    });
}

void AssetScriptingInterface::setBakingEnabled(QString path, bool enabled, const ScriptValue& callback) {
    Promise deferred = jsPromiseReady(makePromise("AssetScriptingInterface::setBakingEnabled"), thisObject(), callback);
    if (!deferred) {
        return;
    }
    SetBakingEnabledRequest* request =
        DependencyManager::get<AssetClient>()->createSetBakingEnabledRequest({path}, enabled);
    connect(request, &SetBakingEnabledRequest::finished, request, [deferred](SetBakingEnabledRequest* request) {
        deferred->handle(request->getError() == MappingRequest::NoError ? QString() : request->getErrorString(), {});
        request->deleteLater();
    });
    request->start();
}

void AssetScriptingInterface::getAsset(const ScriptValue& options, const ScriptValue& scope,
                                       const ScriptValue& callback) {
    if (!jsVerify(options.isObject() || options.isString(),
                  "expected request options Object or URL as first parameter")) {
        return;
    }
    const bool decompress = options.property("decompress").toBool() || options.property("compressed").toBool();
    QString responseType = options.property("responseType").toString().toLower();
    if (!options.property("responseType").isValid() || options.property("responseType").isUndefined() ||
        responseType.isEmpty()) {
        responseType = "text";
    }
    const QString url = options.isString() ? options.toString() : options.property("url").toString();
    const QString asset = getATPUrl(url).path(QUrl::FullyDecoded);
    if (!jsVerify(isValidHash(asset) || isValidFilePath(asset), QString("Invalid ATP url '%1'").arg(url)) ||
        !jsVerify(RESPONSE_TYPES.contains(responseType),
                  QString("Invalid responseType: '%1' (expected: %2)").arg(responseType, RESPONSE_TYPES.join(" | ")))) {
        return;
    }
    Promise fetched = jsPromiseReady(makePromise("fetched"), scope, callback);
    if (!fetched) {
        return;
    }
    Promise mapped = makePromise("mapped");
    mapped->fail(fetched);
    mapped->then([this, fetched, decompress, responseType](QVariantMap result) {
        const QString hash = result.value("hash").toString();
        const QString mappedUrl = result.value("url").toString();
        if (!isValidHash(hash)) {
            fetched->reject("internal hash error: " + hash, result);
            return;
        }
        Promise loaded = loadAsset(hash, decompress, responseType);
        loaded->seedResult(result);
        loaded->finally([fetched, mappedUrl](QString error, QVariantMap loadResult) {
            loadResult["url"] = mappedUrl;
            fetched->handle(error, loadResult);
        });
    });
    if (isValidHash(asset)) {
        mapped->resolve(QVariantMap{{"hash", asset}, {"url", url}});
    } else {
        forward(getAssetInfo(asset), mapped);
    }
}

void AssetScriptingInterface::putAsset(const ScriptValue& options, const ScriptValue& scope,
                                       const ScriptValue& callback) {
    const bool compress = options.property("compress").toBool() || options.property("compressed").toBool();
    const ScriptValue data = options.isObject() && !options.isArray() && options.property("data").isValid() &&
                                     !options.property("data").isUndefined()
                                 ? options.property("data")
                                 : options;
    const QString path = options.isObject() ? options.property("path").toString() : QString();
    const QString atpPath =
        path.isEmpty() || path == "undefined" ? QString() : getATPUrl(path).path(QUrl::FullyDecoded);
    const QByteArray bytes = bytesOf(data);
    if (!jsVerify(atpPath.isEmpty() || isValidFilePath(atpPath),
                  QString("expected valid ATP file path '%1' ('%2')").arg(path, atpPath)) ||
        !jsVerify(!bytes.isEmpty(),
                  QString("expected non-zero .data (got %1 / #%2 bytes)").arg(typeNameOf(data)).arg(bytes.size()))) {
        return;
    }
    Promise prepared = makePromise("putAsset::prepared");
    Promise uploaded = makePromise("putAsset::uploaded");
    Promise completed = makePromise("putAsset::completed");
    jsPromiseReady(completed, scope, callback);
    prepared->fail(completed);
    prepared->then([this, uploaded](QVariantMap result) {
        Promise up = uploadBytes(result.value("data").toByteArray());
        up->seedResult(result);
        forward(up, uploaded);
    });
    uploaded->fail(completed);
    if (atpPath.isEmpty()) {
        uploaded->then(completed);
    } else {
        uploaded->then([this, completed, atpPath](QVariantMap result) {
            const QString hash = result.value("hash").toString();
            if (!isValidHash(hash)) {
                completed->reject("path mapping requested, but did not receive valid hash", result);
                return;
            }
            Promise link = symlinkAsset(hash, atpPath);
            link->seedResult(result);
            forward(link, completed);
        });
    }
    if (compress) {
        forward(compressBytes(bytes, -1), prepared);
    } else {
        prepared->resolve(QVariantMap{{"data", bytes}});
    }
}

void AssetScriptingInterface::deleteAsset(const ScriptValue&, const ScriptValue&, const ScriptValue&) {
    jsVerify(false, "TODO: deleteAsset API");
}

void AssetScriptingInterface::resolveAsset(const ScriptValue& options, const ScriptValue& scope,
                                           const ScriptValue& callback) {
    const QString url = options.isString() ? options.toString() : options.property("url").toString();
    const QString asset = getATPUrl(url).path(QUrl::FullyDecoded);
    if (!jsVerify(isValidFilePath(asset) || isValidHash(asset),
                  "expected options to be an asset URL or request options containing .url property")) {
        return;
    }
    jsPromiseReady(getAssetInfo(asset), scope, callback);
}

void AssetScriptingInterface::compressData(const ScriptValue& options, const ScriptValue& scope,
                                           const ScriptValue& callback) {
    const ScriptValue member = options.isObject() ? options.property("data") : ScriptValue();
    const ScriptValue data = member.isValid() && !member.isNull() && !member.isUndefined() ? member : options;
    const ScriptValue level = options.isObject() ? options.property("level") : ScriptValue();
    gzipForScript(data, scope, callback, true, level.isNumber() ? level.toInt32() : -1);
}

void AssetScriptingInterface::decompressData(const ScriptValue& options, const ScriptValue& scope,
                                             const ScriptValue& callback) {
    ScriptEnginePointer engine = options.engine();
    const ScriptValue data = options.property(QStringLiteral("data"));
    const ScriptValue type = options.property(QStringLiteral("responseType"));
    QString responseType = type.isString() ? type.toString().toLower() : QString();
    if (responseType.isEmpty()) {
        responseType = "text";
    }
    if (responseType == "arraybuffer") {
        gzipForScript(data, scope, callback, false, -1);
        return;
    }
    const QByteArray bytes = engine ? engine->convert(data, QMetaType::QByteArray).toByteArray() : QByteArray();
    Promise completed = jsPromiseReady(makePromise("AssetScriptingInterface::decompressData"), scope, callback);
    if (!completed) {
        return;
    }
    Promise unpacked = decompressBytes(bytes);
    unpacked->finally([this, completed, responseType](QString error, QVariantMap result) {
        if (!error.isEmpty()) {
            // Bytes that are not gzip must not pass for an empty text.
            completed->reject(error, result);
            return;
        }
        Promise converted = convertBytes(result.value("data").toByteArray(), responseType);
        converted->seedResult(result);
        forward(converted, completed);
    });
}

// Straight to the script, with no promise or map between: the answer is ready at once, and the
// output becomes the ArrayBuffer without a copy. Keys in the order scripts have always seen them.
void AssetScriptingInterface::gzipForScript(const ScriptValue& data, const ScriptValue& scope,
                                            const ScriptValue& callback, bool compressing, int level) {
    // Called back before this returns, so the function is resolved in place with no handler object.
    ScriptValue thisObject, function;
    resolveScopedCallback(scope, callback, thisObject, function);
    if (!function.isFunction()) {
        jsVerify(false, notAFunction(function));
        jsVerify(false, "jsPromiseReady -- invalid callback handler");
        return;
    }
    ScriptEngine* engine = _scriptManager->engine().get();
    const auto callBack = [&](const ScriptValue& error, const ScriptValue& result) {
        ScriptContextGuard guard(engine->currentContext());
        function.call(thisObject, ScriptValueList{error, result});
    };
    // Read in place when it is an ArrayBuffer: no script runs until gzip is done with it.
    QByteArray bytes = engine->viewArrayBuffer(data);
    const bool borrowed = !bytes.isNull();
    if (!borrowed) {
        bytes = compressing ? bytesOf(data) : engine->convert(data, QMetaType::QByteArray).toByteArray();
    }
    const qint64 start = qint64(microsecondsSinceEpoch());
    QByteArray output;
    // gunzip is capped, so a small download can't be inflated into all of memory.
    if (compressing ? !gzip(bytes, output, level) : !gunzip(bytes, output)) {
        callBack(engine->newValue(compressing ? QStringLiteral("gzip error") : QStringLiteral("gunzip error")),
                 engine->newObject());
        return;
    }
    const qint64 end = qint64(microsecondsSinceEpoch());
    // Taken before the output becomes the script's to write into. A whole compressed side of sniffable size is the only
    // copy kept: the other side's start is inflated from it again if a script asks. Both are fresh memory held until
    // the result is collected, so the smaller the better.
    const QByteArray& packed = compressing ? output : bytes;
    const bool packedWritable = compressing || borrowed;
    QByteArray inputStart, outputStart;
    ScriptEngine::TextOfBytes inputType = &contentTypeOf, outputType = &contentTypeOf;
    if (packed.size() <= SNIFFED_BYTES) {
        const QByteArray whole = sniffedPart(packed, packedWritable);
        inputStart = outputStart = whole;
        (compressing ? inputType : outputType) = &contentTypeOfGunzipped;
    } else {
        inputStart = sniffedPart(bytes, borrowed);
        outputStart = sniffedPart(output, true);
    }
    // Built in place, in the order scripts see: copying a field would copy its script values too.
    using Field = ScriptEngine::RecordField;
    const auto plain = [](QString name, ScriptValue value) {
        return Field{std::move(name), std::move(value), nullptr, QByteArray()};
    };
    const auto typeOf = [](QString name, ScriptEngine::TextOfBytes type, const QByteArray& start) {
        return Field{std::move(name), ScriptValue(), type, start};
    };
    const int outputSize = output.size();
    const Field fields[] = {
        plain(QStringLiteral("_compressMS"), engine->newValue(double(end - start) / 1000.0)),
        plain(compressing ? QStringLiteral("_uncompressedByteLength") : QStringLiteral("_compressedByteLength"),
              engine->newValue(bytes.size())),
        typeOf(compressing ? QStringLiteral("_uncompressedContentType") : QStringLiteral("_compressedContentType"),
               inputType, inputStart),
        plain(QStringLiteral("byteLength"), engine->newValue(outputSize)),
        compressing ? plain(QStringLiteral("compressed"), engine->newValue(true))
                    : typeOf(QStringLiteral("contentType"), outputType, outputStart),
        compressing ? typeOf(QStringLiteral("contentType"), outputType, outputStart)
                    : plain(QStringLiteral("data"), engine->adoptArrayBuffer(std::move(output))),
        compressing ? plain(QStringLiteral("data"), engine->adoptArrayBuffer(std::move(output)))
                    : plain(QStringLiteral("decompressed"), engine->newValue(true)),
    };
    const ScriptValue result = engine->newRecord(fields, int(std::size(fields)));
    callBack(engine->nullValue(), result);
}

bool AssetScriptingInterface::initializeCache() {
    if (BaseAssetScriptingInterface::initializeCache()) {
        return true;
    }
    QSharedPointer<AssetClient> client = assetClient();
    if (!client) {
        return false;
    }
    // The answer is delivered on these threads: waiting on one of them would never end.
    if (QThread::currentThread() == client->thread() || QThread::currentThread() == qApp->thread()) {
        qCWarning(scriptengine) << "AssetScriptingInterface::initializeCache refused: it waits for the asset client,"
                                << "so it must be called from a script thread";
        return false;
    }
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> ready = answer->get_future();
    Promise query = makePromise("initializeCache");
    query->moveToThread(client->thread());
    query->finally([answer](QString, QVariantMap result) {
        try {
            answer->set_value(!result.isEmpty());
        } catch (const std::future_error&) {
            // Settled twice: the first answer stands.
        }
    });
    client->cacheInfoRequestAsync(query);
    if (ready.wait_for(std::chrono::milliseconds(CACHE_QUERY_TIMEOUT_MSECS)) != std::future_status::ready) {
        qCWarning(scriptengine) << "AssetScriptingInterface::initializeCache: no answer from the asset client";
        return false;
    }
    return ready.get();
}

bool AssetScriptingInterface::canWriteCacheValue(const QUrl&) {
    ScriptEnginePointer engine = Scriptable::engine();
    ScriptManager* manager = engine ? ScriptManager::fromEngine(engine.get()) : nullptr;
    return manager && (manager->isClientScript() || manager->isAgentScript());
}

void AssetScriptingInterface::getCacheStatus(const ScriptValue& scope, const ScriptValue& callback) {
    jsPromiseReady(BaseAssetScriptingInterface::getCacheStatus(), scope, callback);
}

void AssetScriptingInterface::queryCacheMeta(const ScriptValue& options, const ScriptValue& scope,
                                             const ScriptValue& callback) {
    const QString url = options.isString() ? options.toString() : options.property("url").toString();
    if (!jsVerify(QUrl(url).isValid(), QString("Invalid URL '%1'").arg(url))) {
        return;
    }
    jsPromiseReady(BaseAssetScriptingInterface::queryCacheMeta(QUrl(url)), scope, callback);
}

void AssetScriptingInterface::loadFromCache(const ScriptValue& options, const ScriptValue& scope,
                                            const ScriptValue& callback) {
    QString url = options.toString();
    QString responseType = "text";
    bool decompress = false;
    if (!options.isString()) {
        url = options.property("url").toString();
        const ScriptValue type = options.property("responseType");
        if (type.isValid() && !type.isNull() && !type.isUndefined()) {
            responseType = type.toString();
        }
        decompress = options.property("decompress").toBool() || options.property("compressed").toBool();
    }
    if (!jsVerify(QUrl(url).isValid(), QString("Invalid URL '%1'").arg(url)) ||
        !jsVerify(RESPONSE_TYPES.contains(responseType),
                  QString("Invalid responseType: '%1' (expected: %2)").arg(responseType, RESPONSE_TYPES.join(" | ")))) {
        return;
    }
    jsPromiseReady(BaseAssetScriptingInterface::loadFromCache(QUrl(url), decompress, responseType), scope, callback);
}

void AssetScriptingInterface::saveToCache(const ScriptValue& options, const ScriptValue& scope,
                                          const ScriptValue& callback) {
    if (!jsVerify(options.isObject(),
                  QString("expected options object as first parameter not: %1").arg(typeNameOf(options)))) {
        return;
    }
    ScriptEnginePointer engine = options.engine();
    const QString url = options.property("url").toString();
    const QByteArray data = engine->convert(options.property("data"), QMetaType::QByteArray).toByteArray();
    const QVariantMap metadata = options.property("headers").toVariant().toMap();
    saveToCache(QUrl(url), data, metadata, scope, callback);
}

void AssetScriptingInterface::saveToCache(const QUrl& rawURL, const QByteArray& data, const QVariantMap& metadata,
                                          const ScriptValue& scope, const ScriptValue& callback) {
    QUrl url = rawURL;
    if (url.path(QUrl::FullyDecoded).isEmpty() && !data.isEmpty()) {
        QUrl named = getATPUrl(hashDataHex(data));
        named.setQuery(url.query());
        named.setFragment(url.fragment());
        url = named;
    }
    const QString hash = extractAssetHash(url.toDisplayString());
    const QString dataHash = hashDataHex(data);
    if (!jsVerify(url.isValid(), QString("Invalid URL '%1'").arg(url.toString())) ||
        !jsVerify(canWriteCacheValue(url), "Invalid cache write URL: " + url.toString()) ||
        !jsVerify(url.scheme() == "atp" || url.scheme() == "cache", "only 'atp' and 'cache' URL schemes supported") ||
        !jsVerify(hash.isEmpty() || hash == dataHash,
                  QString("invalid checksum hash for atp:HASH style URL (%1 != %2)").arg(hash, dataHash))) {
        return;
    }
    jsPromiseReady(BaseAssetScriptingInterface::saveToCache(url, data, metadata), scope, callback);
}
