#pragma once

// The script functions that set and clear URL prefix overrides. Only local (trusted) scripts may be
// given this object: an override redirects every later fetch of the client.

#include <QtCore/QObject>

#include <DependencyManager.h>

class ResourceScriptingInterface : public QObject, public Dependency {
    Q_OBJECT
public:
    Q_INVOKABLE void overrideUrlPrefix(const QString& prefix, const QString& replacement);
    Q_INVOKABLE void restoreUrlPrefix(const QString& prefix) { overrideUrlPrefix(prefix, QString()); }
};
