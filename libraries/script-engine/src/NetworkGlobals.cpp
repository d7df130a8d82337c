// The globals through which scripts reach the network, the resource caches and the process-wide
// services, and the converters of the resource handles and external-path buckets they use.

#include "NetworkGlobals.h"

#include <QtCore/QMetaEnum>

#include <DebugDraw.h>
#include <DependencyManager.h>
#include <ExternalResource.h>
#include <MessagesClient.h>
#include <Resource.h>
#include <ResourceCache.h>
#include <ResourceScriptingInterface.h>
#include <ScriptableResource.h>
#include <UserActivityLoggerScriptingInterface.h>

#include "AssetScriptingInterface.h"
#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptManager.h"
#include "WebSocketClass.h"
#include "XMLHttpRequestClass.h"

Q_DECLARE_METATYPE(ScriptableResource*)
Q_DECLARE_METATYPE(ExternalResource::Bucket)

namespace {

ScriptValue bucketToScriptValue(ScriptEngine* engine, const ExternalResource::Bucket& bucket) {
    return engine->newValue(int(bucket));
}

bool bucketFromScriptValue(const ScriptValue& value, ExternalResource::Bucket& bucket) {
    bucket = ExternalResource::Bucket(value.toInt32());
    return true;
}

ScriptValue resourceToScriptValue(ScriptEngine* engine, ScriptableResource* const& resource) {
    if (!resource) {
        return ScriptValue();
    }
    ScriptManager* manager = ScriptManager::fromEngine(engine);
    const QSharedPointer<Resource>& entry = resource->getResource();
    // Scripts pay for what they hold: the entry's size counts against the script's memory.
    if (entry && manager && !resource->isInScript()) {
        resource->setInScript(true);
        QObject::connect(entry.data(), &Resource::updateSize, manager, &ScriptManager::updateMemoryCost);
    }
    return engine->newQObject(resource, ScriptEngine::ScriptOwnership);
}

bool resourceFromScriptValue(const ScriptValue& value, ScriptableResource*& resource) {
    resource = qobject_cast<ScriptableResource*>(value.toQObject());
    return true;
}

ScriptManager::InitializerNode typesNode{
    [](ScriptManager* manager) {
        ScriptEngine* engine = manager->engine().get();
        scriptRegisterMetaType<ExternalResource::Bucket, bucketToScriptValue, bucketFromScriptValue>(
            engine, "ExternalResource::Bucket");
        scriptRegisterMetaType<ScriptableResource*, resourceToScriptValue, resourceFromScriptValue>(
            engine, "ScriptableResource*");
        AssetScriptingInterface::registerPromiseType(manager);
    },
    nullptr};
const bool typesRegistered = [] {
    ScriptManager::registerTypeInitializer(&typesNode);
    return true;
}();

template <typename T>
void registerDependency(ScriptEngine* engine, const QString& name) {
    if (DependencyManager::isSet<T>()) {
        engine->registerGlobalObject(name, DependencyManager::get<T>().data());
    }
}

} // namespace

void registerNetworkConstructors(ScriptManager* manager) {
    ScriptEngine* engine = manager->engine().get();
    ScriptValue global = engine->globalObject();
    global.setProperty(QStringLiteral("XMLHttpRequest"), engine->newFunction(XMLHttpRequestClass::constructor, 0));
    global.setProperty(QStringLiteral("WebSocket"), engine->newFunction(WebSocketClass::constructor, 0));
}

void registerMessagesGlobal(ScriptManager* manager) {
    registerDependency<MessagesClient>(manager->engine().get(), QStringLiteral("Messages"));
}

void registerServiceGlobals(ScriptManager* manager) {
    ScriptEngine* engine = manager->engine().get();
    ScriptValue resource = engine->newObject();
    ScriptValue states = engine->newObject();
    const QMetaEnum stateEnum = QMetaEnum::fromType<ScriptableResource::State>();
    for (int i = 0; i < stateEnum.keyCount(); ++i) {
        states.setProperty(QString::fromLatin1(stateEnum.key(i)), engine->newValue(stateEnum.value(i)));
    }
    resource.setProperty(QStringLiteral("State"), states);
    engine->globalObject().setProperty(QStringLiteral("Resource"), resource);
    engine->setDefaultPrototype(qMetaTypeId<ScriptableResource*>(), resource);
    // A child of the manager: it lives on the script's thread and goes with the manager.
    engine->registerGlobalObject(QStringLiteral("Assets"), new AssetScriptingInterface(manager));
    registerDependency<ResourceScriptingInterface>(engine, QStringLiteral("Resources"));
    engine->registerGlobalObject(QStringLiteral("DebugDraw"), &DebugDraw::instance());
    registerDependency<UserActivityLoggerScriptingInterface>(engine, QStringLiteral("UserActivityLogger"));
}
