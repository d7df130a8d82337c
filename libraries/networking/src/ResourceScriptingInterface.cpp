#include "ResourceScriptingInterface.h"

#include "ResourceManager.h"

void ResourceScriptingInterface::overrideUrlPrefix(const QString& prefix, const QString& replacement) {
    if (auto manager = DependencyManager::get<ResourceManager>()) {
        manager->setUrlPrefixOverride(prefix, replacement);
    }
}
