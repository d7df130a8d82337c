#include "ResourceRequestObserver.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

void ResourceRequestObserver::update(const QUrl& requestUrl, qint64 callerId, const QString& extra) {
    const QJsonObject data{{"url", requestUrl.toString()}, {"callerId", double(callerId)}, {"extra", extra}};
    Q_EMIT resourceRequestEvent(data.toVariantMap());
}
