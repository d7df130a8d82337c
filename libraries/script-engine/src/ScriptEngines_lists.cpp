// The registry's lists of scripts for the user interface, the entity-script server log requests
// and the script property "location".

#include <QtCore/QThread>

#include <AddressManager.h>
#include <PathUtils.h>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngines.h"

namespace {

QVariantList publicList(const ScriptsModel& model, TreeNodeFolder* parent) {
    QVariantList result;
    for (TreeNodeBase* node : model.getFolderNodes(parent)) {
        if (node->getType() == TreeNodeBase::TREE_NODE_TYPE_FOLDER) {
            result.append(QVariantMap{{"name", node->getName()},
                                      {"type", "folder"},
                                      {"children", publicList(model, static_cast<TreeNodeFolder*>(node))}});
            continue;
        }
        auto* script = static_cast<TreeNodeScript*>(node);
        if (script->getOrigin() != SCRIPT_ORIGIN_LOCAL) {
            result.append(QVariantMap{{"name", script->getName()}, {"type", "script"}, {"url", script->getFullPath()}});
        }
    }
    return result;
}

} // namespace

QString ScriptEngines::getDefaultScriptsLocation() const {
    return PathUtils::defaultScriptsLocation().toString();
}

void ScriptEngines::reloadLocalFiles() {
    _scriptsModel.reloadLocalFiles();
}

QVariantList ScriptEngines::getPublic() {
    if (!_listsModel) {
        _listsModel = std::make_unique<ScriptsModel>();
    }
    return publicList(*_listsModel, nullptr);
}

QVariantList ScriptEngines::getLocal() {
    if (!_listsModel) {
        _listsModel = std::make_unique<ScriptsModel>();
    }
    QVariantList result;
    for (TreeNodeBase* node : _listsModel->getFolderNodes(nullptr)) {
        if (node->getType() != TreeNodeBase::TREE_NODE_TYPE_SCRIPT) {
            continue;
        }
        auto* script = static_cast<TreeNodeScript*>(node);
        if (script->getOrigin() == SCRIPT_ORIGIN_LOCAL) {
            result.append(QVariantMap{{"name", script->getName()}, {"path", script->getFullPath()}});
        }
    }
    return result;
}

// ---- entity-script server log requests

void ScriptEngines::requestServerEntityScriptMessages(ScriptManager* manager) {
    std::lock_guard<std::mutex> lock(_subscriptionsMutex);
    if (_allEntityMessagesSubscribers.contains(manager)) {
        return;
    }
    _allEntityMessagesSubscribers.insert(manager);
    Q_EMIT requestingEntityScriptServerLog(true);
    qDebug() << "ScriptEngines::requestServerEntityScriptMessages";
}

void ScriptEngines::requestServerEntityScriptMessages(ScriptManager* manager, const QUuid& entityID) {
    std::lock_guard<std::mutex> lock(_subscriptionsMutex);
    QSet<QUuid>& entities = _entityMessagesSubscriptions[manager];
    if (entities.contains(entityID)) {
        return;
    }
    entities.insert(entityID);
    Q_EMIT requestingEntityScriptServerLog(true);
    qDebug() << "ScriptEngines::requestServerEntityScriptMessages uuid";
}

void ScriptEngines::removeServerEntityScriptMessagesRequest(ScriptManager* manager) {
    std::lock_guard<std::mutex> lock(_subscriptionsMutex);
    _allEntityMessagesSubscribers.remove(manager);
    if (_allEntityMessagesSubscribers.isEmpty() && _entityMessagesSubscriptions.isEmpty()) {
        Q_EMIT requestingEntityScriptServerLog(false);
        qDebug() << "ScriptEngines::removeServerEntityScriptMessagesRequest";
    }
}

void ScriptEngines::removeServerEntityScriptMessagesRequest(ScriptManager* manager, const QUuid& entityID) {
    std::lock_guard<std::mutex> lock(_subscriptionsMutex);
    auto found = _entityMessagesSubscriptions.find(manager);
    if (found == _entityMessagesSubscriptions.end()) {
        return;
    }
    found->remove(entityID);
    if (found->isEmpty()) {
        _entityMessagesSubscriptions.erase(found);
    }
    if (_allEntityMessagesSubscribers.isEmpty() && _entityMessagesSubscriptions.isEmpty()) {
        Q_EMIT requestingEntityScriptServerLog(false);
        qDebug() << "ScriptEngines::removeServerEntityScriptMessagesRequest uuid";
    }
}

void ScriptEngines::dropEntityMessagesRequests(ScriptManager* manager) {
    std::lock_guard<std::mutex> lock(_subscriptionsMutex);
    _allEntityMessagesSubscribers.remove(manager);
    _entityMessagesSubscriptions.remove(manager);
}

// ---- "location"

ScriptValue ScriptEngines::locationGetter(ScriptContext*, ScriptEngine* engine) {
    QSharedPointer<AddressManager> addressManager = DependencyManager::get<AddressManager>();
    if (!addressManager) {
        return engine->undefinedValue();
    }
    return engine->newQObject(addressManager.data(), ScriptEngine::QtOwnership);
}

ScriptValue ScriptEngines::locationSetter(ScriptContext* context, ScriptEngine* engine) {
    QSharedPointer<AddressManager> addressManager = DependencyManager::get<AddressManager>();
    if (addressManager) {
        const QString lookup = context->argument(0).toVariant().toString();
        const Qt::ConnectionType type =
            QThread::currentThread() == addressManager->thread() ? Qt::DirectConnection : Qt::QueuedConnection;
        QMetaObject::invokeMethod(addressManager.data(), "handleLookupString", type, Q_ARG(QString, lookup));
    }
    return engine->undefinedValue();
}
