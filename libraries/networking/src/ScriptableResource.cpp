#include "ScriptableResource.h"

#include "Resource.h"

ScriptableResource::ScriptableResource(const QUrl& url) : _url(url) {}

void ScriptableResource::release() {
    disconnectHelper();
    _resource.reset();
}

void ScriptableResource::follow() {
    _progressConnection = connect(_resource.data(), &Resource::onProgress, this, &ScriptableResource::progressChanged);
    _loadingConnection = connect(_resource.data(), &Resource::loading, this, &ScriptableResource::loadingChanged);
    _loadedConnection = connect(_resource.data(), &Resource::loaded, this, &ScriptableResource::loadedChanged);
    _finishedConnection = connect(_resource.data(), &Resource::finished, this, &ScriptableResource::finished);
}

bool ScriptableResource::isInScript() const {
    return _resource && _resource->isInScript();
}

void ScriptableResource::setInScript(bool isInScript) {
    if (_resource) {
        _resource->setInScript(isInScript);
    }
}

void ScriptableResource::loadingChanged() {
    _state = LOADING;
    Q_EMIT stateChanged(_state);
}

void ScriptableResource::loadedChanged() {
    _state = LOADED;
    Q_EMIT stateChanged(_state);
}

void ScriptableResource::finished(bool success) {
    disconnectHelper();
    _state = success ? FINISHED : FAILED;
    Q_EMIT stateChanged(_state);
}

void ScriptableResource::disconnectHelper() {
    QObject::disconnect(_progressConnection);
    QObject::disconnect(_loadingConnection);
    QObject::disconnect(_loadedConnection);
    QObject::disconnect(_finishedConnection);
}
