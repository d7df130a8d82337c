#pragma once

// What entity code may ask of the script host that runs its entities' scripts, without knowing
// the script engine.

#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVariant>

template <typename T>
class QFuture;

class EntitiesScriptEngineProvider {
public:
    virtual ~EntitiesScriptEngineProvider() = default;
    virtual void callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QStringList& params,
                                        const QUuid& remoteCallerID) = 0;
    // The details of an entity's script, read on a pool thread.
    virtual QFuture<QVariant> getEntityScriptDetailsAsync(const QUuid& entityID) = 0;
};
