// Assembly of multi-part messages and delivery, direct or queued to the handler's thread.

#include "PacketReceiver.h"

#include <QtCore/QMetaObject>

#include "NLPacketList.h"
#include "NetworkLogging.h"

size_t PacketReceiver::PendingKeyHash::operator()(const PendingKey& key) const {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (key.second >> (8 * i)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return size_t(hash) ^ std::hash<SockAddr>()(key.first);
}

PacketReceiver::PacketReceiver(QObject* parent) : QObject(parent), _pendingMessages(8) {
    _pendingMessages.max_load_factor(1.0f);
    // Registering a shared pointer to a QObject type also registers its conversion to QObject*.
    qRegisterMetaType<QSharedPointer<NLPacket>>();
    qRegisterMetaType<QSharedPointer<NLPacketList>>();
    qRegisterMetaType<QSharedPointer<ReceivedMessage>>();
}

bool PacketReceiver::registerListener(PacketType type, const ListenerReferencePointer& listener, bool deliverPending) {
    if (listener->wantsSourceNode() && isUnsourcedPacketType(type)) {
        qCDebug(networking) << "PacketReceiver::registerListener cannot support a sourced listener for type" << type;
        qCWarning(networking) << "FAILED to Register a packet listener for packet list type" << type;
        return false;
    }
    qCDebug(networking) << "Registering a packet listener for packet list type" << type;
    storeListener(type, listener, deliverPending);
    return true;
}

bool PacketReceiver::registerImmediateListener(PacketType type, const ListenerReferencePointer& listener) {
    if (!registerListener(type, listener, false)) {
        return false;
    }
    QMutexLocker locker(&_directConnectSetMutex);
    _directlyConnectedObjects.insert(listener->listenerObject());
    return true;
}

void PacketReceiver::registerImmediateListenerForTypes(const QList<PacketType>& types,
                                                       const ListenerReferencePointer& listener) {
    for (PacketType type : types) {
        storeListener(type, listener, false);
    }
    QMutexLocker locker(&_directConnectSetMutex);
    _directlyConnectedObjects.insert(listener->listenerObject());
}

void PacketReceiver::storeListener(PacketType type, const ListenerReferencePointer& listener, bool deliverPending) {
    QMutexLocker locker(&_listenerLock);
    if (_listenerHash.contains(type)) {
        qCWarning(networking) << "Registering a packet listener for packet type" << type
                              << "that will remove a previously registered listener";
    }
    _listenerHash[type] = Listener{listener, deliverPending};
}

void PacketReceiver::receivePacket(std::unique_ptr<udt::Packet> packet) {
    if (_shouldDropPackets) {
        return;
    }
    auto nlPacket = NLPacket::fromBase(std::move(packet));
    if (!nlPacket) {
        return;
    }
    dispatchMessage(QSharedPointer<ReceivedMessage>::create(*nlPacket), true);
}

void PacketReceiver::receiveMessagePart(std::unique_ptr<udt::Packet> packet) {
    auto nlPacket = NLPacket::fromBase(std::move(packet));
    if (!nlPacket) {
        return;
    }
    const PendingKey key(nlPacket->getSenderSockAddr(), nlPacket->getMessageNumber());
    auto it = _pendingMessages.find(key);
    if (it == _pendingMessages.end()) {
        auto message = QSharedPointer<ReceivedMessage>::create(*nlPacket);
        if (!message->isComplete()) {
            _pendingMessages.emplace(key, message);
        }
        dispatchMessage(message, true);
        return;
    }
    auto message = it->second;
    message->appendPacket(*nlPacket);
    if (message->isComplete()) {
        _pendingMessages.erase(it);
        dispatchMessage(message, false);
    }
}

void PacketReceiver::failPendingMessage(const SockAddr& sender, udt::Packet::MessageNumber messageNumber) {
    auto it = _pendingMessages.find(PendingKey(sender, messageNumber));
    if (it == _pendingMessages.end()) {
        return;
    }
    auto message = it->second;
    _pendingMessages.erase(it);
    message->setFailed();
}

void PacketReceiver::dispatchMessage(const QSharedPointer<ReceivedMessage>& message, bool justReceived) {
    SharedNodePointer node;
    if (message->getSourceID() != 0 && _nodeLookup) {
        node = _nodeLookup(message->getSourceID());
    }
    const PacketType type = message->getType();

    QMutexLocker locker(&_listenerLock);
    auto it = _listenerHash.find(type);
    if (it == _listenerHash.end()) {
        qCWarning(networking) << "No listener found for packet type" << type;
        _listenerHash.insert(type, Listener{});
        return;
    }
    const ListenerReferencePointer listener = it->listener;
    if (!listener) {
        return;
    }
    if (!it->deliverPending && !message->isComplete()) {
        return;
    }
    if (it->deliverPending && !justReceived) {
        return;
    }

    bool success = false;
    QObject* object = listener->listenerObject();
    if (object) {
        bool isDirect;
        {
            QMutexLocker setLocker(&_directConnectSetMutex);
            isDirect = _directlyConnectedObjects.contains(object);
        }
        if (isDirect) {
            success = listener->deliverMessage(message, node);
        } else {
            auto strongListener = listener->sharedFromThis();
            success = QMetaObject::invokeMethod(
                object, [strongListener, message, node]() { strongListener->deliverMessage(message, node); },
                Qt::AutoConnection);
        }
    } else {
        qCDebug(networking).nospace() << "Listener for packet " << type
                                      << " has been destroyed. Removing from listener map.";
        _listenerHash.erase(it);
        QMutexLocker setLocker(&_directConnectSetMutex);
        _directlyConnectedObjects.remove(listener->listenerAddress());
    }
    if (!success) {
        qCDebug(networking).nospace() << "Error delivering packet " << type << " to listener "
                                      << static_cast<void*>(listener->listenerAddress());
    }
}
