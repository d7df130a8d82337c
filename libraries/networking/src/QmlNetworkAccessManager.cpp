#include "QmlNetworkAccessManager.h"

#include "AtpReply.h"
#include "NetworkingConstants.h"

QNetworkReply* QmlNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                      QIODevice* outgoingData) {
    if (request.url().scheme() == NetworkingConstants::SCHEME_ATP && operation == GetOperation) {
        return new AtpReply(request.url());
    }
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}
