#pragma once

// The network access manager of the offscreen QML engines: GETs of "atp:" URLs are answered from
// the asset server, everything else by Qt.

#include "NetworkAccessManager.h"

class QmlNetworkAccessManager : public NetworkAccessManager {
    Q_OBJECT
public:
    using NetworkAccessManager::NetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;
};
