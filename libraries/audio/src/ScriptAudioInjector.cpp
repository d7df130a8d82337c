#include "ScriptAudioInjector.h"

#include <DependencyManager.h>

#include "AudioInjectorManager.h"

namespace {

QSharedPointer<AudioInjectorManager> manager() {
    return DependencyManager::isSet<AudioInjectorManager>() ? DependencyManager::get<AudioInjectorManager>()
                                                            : QSharedPointer<AudioInjectorManager>();
}

} // namespace

ScriptAudioInjector::ScriptAudioInjector(const AudioInjectorPointer& injector) : _injector(injector) {
    if (injector) {
        connect(injector.data(), &AudioInjector::finished, this, &ScriptAudioInjector::finished);
        connect(injector.data(), &QObject::destroyed, this, &QObject::deleteLater);
    }
}

ScriptAudioInjector::~ScriptAudioInjector() {
    if (const auto injectors = manager()) {
        injectors->stop(_injector.toStrongRef());
    }
}

void ScriptAudioInjector::restart() {
    if (const auto injectors = manager()) {
        injectors->restart(_injector.toStrongRef());
    }
}

void ScriptAudioInjector::stop() {
    if (const auto injectors = manager()) {
        injectors->stop(_injector.toStrongRef());
    }
}

AudioInjectorOptions ScriptAudioInjector::getOptions() {
    const auto injectors = manager();
    return injectors ? injectors->getOptions(_injector.toStrongRef()) : AudioInjectorOptions();
}

void ScriptAudioInjector::setOptions(const AudioInjectorOptions& options) {
    if (const auto injectors = manager()) {
        injectors->setOptions(_injector.toStrongRef(), options);
    }
}

float ScriptAudioInjector::getLoudness() {
    const auto injectors = manager();
    return injectors ? injectors->getLoudness(_injector.toStrongRef()) : 0.0f;
}

bool ScriptAudioInjector::isPlaying() {
    const auto injectors = manager();
    return injectors && injectors->isPlaying(_injector.toStrongRef());
}
