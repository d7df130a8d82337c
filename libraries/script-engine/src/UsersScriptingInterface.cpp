// The `Users` object: ignoring, muting, gains and kicks of the other people in the domain.

#include "UsersScriptingInterface.h"

#include <NodeList.h>
#include <NodePermissions.h>

namespace {

class NodeListLink : public UsersNodeListLink {
public:
    explicit NodeListLink(QSharedPointer<NodeList> nodeList) : _nodeList(std::move(nodeList)) {}
    void ignoreNodeBySessionID(const QUuid& id, bool on) override { _nodeList->ignoreNodeBySessionID(id, on); }
    bool isIgnoringNode(const QUuid& id) const override { return _nodeList->isIgnoringNode(id); }
    void personalMuteNodeBySessionID(const QUuid& id, bool on) override {
        _nodeList->personalMuteNodeBySessionID(id, on);
    }
    bool isPersonalMutingNode(const QUuid& id) const override { return _nodeList->isPersonalMutingNode(id); }
    void setAvatarGain(const QUuid& id, float gain) override { _nodeList->setAvatarGain(id, gain); }
    float getAvatarGain(const QUuid& id) override { return _nodeList->getAvatarGain(id); }
    void kickNodeBySessionID(const QUuid& id, unsigned int flags) override {
        _nodeList->kickNodeBySessionID(id, flags);
    }
    void muteNodeBySessionID(const QUuid& id) override { _nodeList->muteNodeBySessionID(id); }
    void requestUsernameFromSessionID(const QUuid& id) override { _nodeList->requestUsernameFromSessionID(id); }
    bool canKick() const override { return _nodeList->getPermissions().can(NodePermissions::Permission::canKick); }
    void setIgnoreRadiusEnabled(bool on) override { _nodeList->setIgnoreRadiusEnabled(on); }
    bool getIgnoreRadiusEnabled() const override { return _nodeList->getIgnoreRadiusEnabled(); }
    bool getRequestsDomainListData() const override { return _requestsDomainListData; }
    void setRequestsDomainListData(bool requested) override {
        _requestsDomainListData = requested;
        _nodeList->setRequestsDomainListData(requested);
    }

private:
    QSharedPointer<NodeList> _nodeList;
    bool _requestsDomainListData{false};
};

} // namespace

UsersScriptingInterface::UsersScriptingInterface(std::unique_ptr<UsersNodeListLink> link) : _link(std::move(link)) {
    if (!_link) {
        QSharedPointer<NodeList> nodeList = DependencyManager::get<NodeList>();
        connect(nodeList.data(), &LimitedNodeList::canKickChanged, this, &UsersScriptingInterface::canKickChanged);
        connect(nodeList.data(), &NodeList::ignoreRadiusEnabledChanged, this,
                &UsersScriptingInterface::ignoreRadiusEnabledChanged);
        connect(nodeList.data(), &NodeList::usernameFromIDReply, this, &UsersScriptingInterface::usernameFromIDReply);
        _link = std::make_unique<NodeListLink>(nodeList);
    }
}

UsersScriptingInterface::~UsersScriptingInterface() = default;

bool UsersScriptingInterface::getWaitingForKickResponse() const {
    QReadLocker lock(&_kickResponseLock);
    return _waitingForKickResponse;
}

void UsersScriptingInterface::setWaitingForKickResponse(bool waiting) {
    QWriteLocker lock(&_kickResponseLock);
    _waitingForKickResponse = waiting;
}

void UsersScriptingInterface::ignore(const QUuid& nodeID, bool ignoreEnabled) {
    _link->ignoreNodeBySessionID(nodeID, ignoreEnabled);
}

bool UsersScriptingInterface::getIgnoreStatus(const QUuid& nodeID) {
    return _link->isIgnoringNode(nodeID);
}

void UsersScriptingInterface::personalMute(const QUuid& nodeID, bool muteEnabled) {
    _link->personalMuteNodeBySessionID(nodeID, muteEnabled);
}

bool UsersScriptingInterface::getPersonalMuteStatus(const QUuid& nodeID) {
    return _link->isPersonalMutingNode(nodeID);
}

void UsersScriptingInterface::setAvatarGain(const QUuid& nodeID, float gain) {
    _link->setAvatarGain(nodeID, gain);
}

float UsersScriptingInterface::getAvatarGain(const QUuid& nodeID) {
    return _link->getAvatarGain(nodeID);
}

void UsersScriptingInterface::kick(const QUuid& nodeID, unsigned int banFlags) {
    if (_kickConfirmationOperator) {
        if (getCanKick() && !getWaitingForKickResponse()) {
            _kickConfirmationOperator(nodeID, banFlags);
        }
        return;
    }
    _link->kickNodeBySessionID(nodeID, banFlags);
}

void UsersScriptingInterface::mute(const QUuid& nodeID) {
    _link->muteNodeBySessionID(nodeID);
}

void UsersScriptingInterface::requestUsernameFromID(const QUuid& nodeID) {
    _link->requestUsernameFromSessionID(nodeID);
}

bool UsersScriptingInterface::getCanKick() {
    return _link->canKick();
}

void UsersScriptingInterface::toggleIgnoreRadius() {
    _link->setIgnoreRadiusEnabled(!_link->getIgnoreRadiusEnabled());
}

void UsersScriptingInterface::enableIgnoreRadius() {
    _link->setIgnoreRadiusEnabled(true);
}

void UsersScriptingInterface::disableIgnoreRadius() {
    _link->setIgnoreRadiusEnabled(false);
}

bool UsersScriptingInterface::getIgnoreRadiusEnabled() {
    return _link->getIgnoreRadiusEnabled();
}
