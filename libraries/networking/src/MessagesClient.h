#pragma once

// Publishing and receiving messages on named channels through the domain's messages mixer, and
// delivering local-only messages inside the client.
//
// MessagesData (both ways), integers little-endian:
//   channel length u16, channel UTF-8, is-text u8, message length u32, message, sender UUID (16)
// MessagesSubscribe / MessagesUnsubscribe: the channel name in UTF-8, nothing else.

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>

#include "DependencyManager.h"
#include "Node.h"

class LimitedNodeList;
class ReceivedMessage;

class MessagesClient : public QObject, public Dependency {
    Q_OBJECT
public:
    explicit MessagesClient(LimitedNodeList* nodeList);

    void startThread();
    const QSet<QString>& subscribedChannels() const { return _subscribedChannels; }

    // The payload of one MessagesData message.
    static QByteArray encodeMessagesPacket(const QString& channel, const QByteArray& message, bool isText,
                                           const QUuid& senderID);
    struct Decoded {
        QString channel;
        bool isText{false};
        QByteArray message;
        QUuid senderID;
        bool complete{false};
    };
    // Reads what is there; a cut message keeps the fields read so far and a null sender.
    static Decoded decodeMessagesPacket(const QByteArray& payload);

    Q_INVOKABLE void sendMessage(QString channel, QString message, bool localOnly = false);
    Q_INVOKABLE void sendLocalMessage(QString channel, QString message) { sendMessage(channel, message, true); }
    Q_INVOKABLE void sendData(QString channel, QByteArray data, bool localOnly = false);
    Q_INVOKABLE void subscribe(QString channel);
    Q_INVOKABLE void unsubscribe(QString channel);

Q_SIGNALS:
    void messageReceived(QString channel, QString message, QUuid senderUUID, bool localOnly);
    void dataReceived(QString channel, QByteArray data, QUuid senderUUID, bool localOnly);

public Q_SLOTS:
    void handleMessagesPacket(QSharedPointer<ReceivedMessage> receivedMessage, SharedNodePointer senderNode);
    void handleNodeActivated(SharedNodePointer node);

private:
    void send(const QString& channel, const QByteArray& message, bool isText, bool localOnly);
    void sendChannelPacket(PacketType type, const QString& channel);

    LimitedNodeList* _nodeList;
    QSet<QString> _subscribedChannels;
};
