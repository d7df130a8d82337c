// Fetches the bytes of one animation-graph document for the loader. The resources library plugs
// its downloads in through setFactory; without it, local files and file: URLs are read here.

#include "AnimGraphFetcher.h"

#include <QtCore/QMutex>

#include "LocalAnimGraphFetcher.h"

namespace {
QMutex& factoryMutex() {
    static QMutex mutex;
    return mutex;
}
AnimGraphFetcher::Factory& installedFactory() {
    static AnimGraphFetcher::Factory factory;
    return factory;
}
} // namespace

void AnimGraphFetcher::setFactory(Factory factory) {
    QMutexLocker locker(&factoryMutex());
    installedFactory() = std::move(factory);
}

std::shared_ptr<AnimGraphFetcher> AnimGraphFetcher::create(const QUrl& url) {
    Factory factory;
    {
        QMutexLocker locker(&factoryMutex());
        factory = installedFactory();
    }
    if (factory) {
        if (auto fetcher = factory(url)) {
            return fetcher;
        }
    }
    return std::make_shared<LocalAnimGraphFetcher>(url);
}
