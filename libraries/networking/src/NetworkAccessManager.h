#pragma once

// Every thread talks HTTP through its own network access manager, made on first use and deleted
// with the thread.

#include <QtNetwork/QNetworkAccessManager>

class NetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    static QNetworkAccessManager& getInstance();
};
