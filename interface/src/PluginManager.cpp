// Stand-in for the plug-in manager until plug-in loading lands.

#include "PluginManager.h"

PluginManager& PluginManager::getInstance() {
    static PluginManager manager;
    return manager;
}

void PluginManager::setPlatforms(bool steamAvailable, bool oculusAvailable) {
    _steamAvailable = steamAvailable;
    _oculusAvailable = oculusAvailable;
}

bool PluginManager::isDisabled(const PluginLibraryRecord& library) const {
    const QString name = library.data.value("name").toString();
    return !name.isEmpty() && (_disabledDisplays.contains(name) || _disabledInputs.contains(name));
}

bool PluginManager::isLoaded(const PluginLibraryRecord& library) const {
    return !library.filteredOut && !library.wrongVersion && !isDisabled(library);
}

QVector<PluginInfo> PluginManager::getPluginInfo() const {
    QVector<PluginInfo> infos;
    for (const PluginLibraryRecord& library : _libraries) {
        infos.push_back({library.fileName, library.data, isLoaded(library), isDisabled(library), library.filteredOut,
                         library.wrongVersion});
    }
    return infos;
}

QVector<DisplayPluginRecord> PluginManager::getDisplayPlugins() const {
    QVector<DisplayPluginRecord> displays;
    for (const PluginLibraryRecord& library : _libraries) {
        if (isLoaded(library)) {
            displays << library.displays;
        }
    }
    return displays;
}

QVector<InputPluginRecord> PluginManager::getInputPlugins() const {
    QVector<InputPluginRecord> inputs;
    for (const PluginLibraryRecord& library : _libraries) {
        if (isLoaded(library)) {
            inputs << library.inputs;
        }
    }
    return inputs;
}

QVector<CodecPluginRecord> PluginManager::getCodecPlugins() const {
    QVector<CodecPluginRecord> codecs;
    for (const PluginLibraryRecord& library : _libraries) {
        if (isLoaded(library)) {
            codecs << library.codecs;
        }
    }
    return codecs;
}

int PluginManager::activeDisplayReservedThreads() const {
    for (const DisplayPluginRecord& display : getDisplayPlugins()) {
        if (display.isActive) {
            return display.requiredThreadCount;
        }
    }
    return 0;
}
