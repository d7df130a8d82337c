#pragma once

// Reports every observable resource request to the script listeners.

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <DependencyManager.h>

class QUrl;

class ResourceRequestObserver : public QObject, public Dependency {
    Q_OBJECT
public:
    void update(const QUrl& requestUrl, qint64 callerId = -1, const QString& extra = QString());

Q_SIGNALS:
    void resourceRequestEvent(QVariantMap result);
};
