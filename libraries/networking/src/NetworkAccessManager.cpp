#include "NetworkAccessManager.h"

#include <QtCore/QThreadStorage>

QNetworkAccessManager& NetworkAccessManager::getInstance() {
    static QThreadStorage<QNetworkAccessManager*> networkAccessManagers;
    if (!networkAccessManagers.hasLocalData()) {
        networkAccessManagers.setLocalData(new QNetworkAccessManager());
    }
    return *networkAccessManagers.localData();
}
