#pragma once

// What the address manager reads of, and asks of, the connection to the current domain. The domain
// handler implements it; without one the manager acts as if never connected.

#include <QtCore/QUuid>

#include "LimitedNodeList.h"

class DomainLink {
public:
    virtual ~DomainLink() = default;

    // Called from the main thread while the domain connection runs on its own: must be thread-safe.
    virtual bool isConnected() const = 0;
    virtual bool isInErrorState() const = 0;
    virtual QUuid getUUID() const = 0;
    virtual void clearConnectWithoutAvatarEntitiesAsked() = 0;
    virtual void flagTimeForConnectionStep(LimitedNodeList::ConnectionStep connectionStep) = 0;
};
