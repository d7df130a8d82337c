#pragma once

// Turns verified packets into messages and hands each to the handler registered for its type.

#include <functional>
#include <memory>
#include <unordered_map>

#include <QtCore/QEnableSharedFromThis>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>

#include "NLPacket.h"
#include "Node.h"
#include "ReceivedMessage.h"
#include "SockAddr.h"

class PacketReceiver : public QObject {
    Q_OBJECT
public:
    class ListenerReference : public QEnableSharedFromThis<ListenerReference> {
    public:
        virtual ~ListenerReference() = default;
        virtual bool deliverMessage(const QSharedPointer<ReceivedMessage>& message, const SharedNodePointer& node) = 0;
        virtual bool wantsSourceNode() const = 0;
        virtual QObject* listenerObject() const = 0;
        // The handler's address stays known after it is gone, to clear it from the immediate set.
        virtual QObject* listenerAddress() const = 0;
    };
    using ListenerReferencePointer = QSharedPointer<ListenerReference>;

    // Guards the handler object; a destroyed handler is seen as null.
    template <class T>
    class ObjectListenerReference : public ListenerReference {
    public:
        explicit ObjectListenerReference(T* object) : _object(object), _address(object) {}
        QObject* listenerObject() const override { return _object.data(); }
        QObject* listenerAddress() const override { return _address; }

    protected:
        QPointer<T> _object;
        QObject* _address;
    };

    template <class T>
    class SourcedListenerReference : public ObjectListenerReference<T> {
    public:
        using Method = void (T::*)(QSharedPointer<ReceivedMessage>, SharedNodePointer);
        SourcedListenerReference(T* object, Method method) : ObjectListenerReference<T>(object), _method(method) {}
        bool deliverMessage(const QSharedPointer<ReceivedMessage>& message, const SharedNodePointer& node) override {
            T* object = this->_object.data();
            if (!object) {
                return false;
            }
            (object->*_method)(message, node);
            return true;
        }
        bool wantsSourceNode() const override { return true; }

    private:
        Method _method;
    };

    template <class T>
    class UnsourcedListenerReference : public ObjectListenerReference<T> {
    public:
        using Method = void (T::*)(QSharedPointer<ReceivedMessage>);
        UnsourcedListenerReference(T* object, Method method) : ObjectListenerReference<T>(object), _method(method) {}
        bool deliverMessage(const QSharedPointer<ReceivedMessage>& message, const SharedNodePointer&) override {
            T* object = this->_object.data();
            if (!object) {
                return false;
            }
            (object->*_method)(message);
            return true;
        }
        bool wantsSourceNode() const override { return false; }

    private:
        Method _method;
    };

    template <class T>
    static ListenerReferencePointer
    makeSourcedListenerReference(T* object, void (T::*method)(QSharedPointer<ReceivedMessage>, SharedNodePointer)) {
        return ListenerReferencePointer(new SourcedListenerReference<T>(object, method));
    }
    template <class T>
    static ListenerReferencePointer makeUnsourcedListenerReference(T* object,
                                                                   void (T::*method)(QSharedPointer<ReceivedMessage>)) {
        return ListenerReferencePointer(new UnsourcedListenerReference<T>(object, method));
    }

    using NodeLookup = std::function<SharedNodePointer(NLPacket::LocalID)>;

    explicit PacketReceiver(QObject* parent = nullptr);

    // The node list tells the receiver how to find the sender of a sourced message.
    void setNodeLookup(NodeLookup lookup) { _nodeLookup = std::move(lookup); }

    bool registerListener(PacketType type, const ListenerReferencePointer& listener, bool deliverPending = false);
    bool registerImmediateListener(PacketType type, const ListenerReferencePointer& listener);
    void registerImmediateListenerForTypes(const QList<PacketType>& types, const ListenerReferencePointer& listener);

    void receivePacket(std::unique_ptr<udt::Packet> packet);
    void receiveMessagePart(std::unique_ptr<udt::Packet> packet);
    void failPendingMessage(const SockAddr& sender, udt::Packet::MessageNumber messageNumber);

    void setShouldDropPackets(bool shouldDrop) { _shouldDropPackets = shouldDrop; }
    bool getShouldDropPackets() const { return _shouldDropPackets; }

    int pendingMessageCount() const { return int(_pendingMessages.size()); }

private:
    struct Listener {
        ListenerReferencePointer listener;
        bool deliverPending{false};
    };

    using PendingKey = std::pair<SockAddr, udt::Packet::MessageNumber>;
    struct PendingKeyHash {
        size_t operator()(const PendingKey& key) const;
    };

    void storeListener(PacketType type, const ListenerReferencePointer& listener, bool deliverPending);
    void dispatchMessage(const QSharedPointer<ReceivedMessage>& message, bool justReceived);

    QMutex _listenerLock;
    QHash<PacketType, Listener> _listenerHash;
    bool _shouldDropPackets{false};
    QMutex _directConnectSetMutex;
    QSet<QObject*> _directlyConnectedObjects;
    std::unordered_map<PendingKey, QSharedPointer<ReceivedMessage>, PendingKeyHash> _pendingMessages;
    NodeLookup _nodeLookup;
};
