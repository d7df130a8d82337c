// The messages client: channel subscriptions at the mixer, sending, and received messages as signals.

#include "MessagesClient.h"

#include <QtCore/QtEndian>

#include "LimitedNodeList.h"
#include "NLPacketList.h"
#include "NetworkLogging.h"
#include "PacketReceiver.h"
#include "ReceivedMessage.h"
#include "ThreadHelpers.h"

MessagesClient::MessagesClient(LimitedNodeList* nodeList) : _nodeList(nodeList) {
    setDeleter([](Dependency* dependency) { static_cast<MessagesClient*>(dependency)->deleteLater(); });
    nodeList->getPacketReceiver().registerListener(
        PacketType::MessagesData,
        PacketReceiver::makeSourcedListenerReference<MessagesClient>(this, &MessagesClient::handleMessagesPacket));
    connect(nodeList, &LimitedNodeList::nodeActivated, this, &MessagesClient::handleNodeActivated);
}

void MessagesClient::startThread() {
    moveToNewNamedThread(this, "Messages Client Thread");
}

QByteArray MessagesClient::encodeMessagesPacket(const QString& channel, const QByteArray& message, bool isText,
                                                const QUuid& senderID) {
    QByteArray channelBytes = channel.toUtf8();
    // The length field has 16 bits: a longer name is cut at a character boundary rather than wrapped.
    if (channelBytes.size() > 0xFFFF) {
        int cut = 0xFFFF;
        while (cut > 0 && (quint8(channelBytes.at(cut)) & 0xC0) == 0x80) {
            --cut;
        }
        channelBytes.truncate(cut);
    }
    QByteArray payload;
    payload.reserve(2 + channelBytes.size() + 1 + 4 + message.size() + 16);
    char word[4];
    qToLittleEndian<quint16>(quint16(channelBytes.size()), word);
    payload.append(word, 2);
    payload.append(channelBytes);
    payload.append(char(isText ? 1 : 0));
    qToLittleEndian<quint32>(quint32(message.size()), word);
    payload.append(word, 4);
    payload.append(message);
    payload.append(senderID.toRfc4122());
    return payload;
}

MessagesClient::Decoded MessagesClient::decodeMessagesPacket(const QByteArray& payload) {
    Decoded decoded;
    qint64 position = 0;
    auto take = [&](qint64 count) {
        const QByteArray bytes = payload.mid(int(position), int(std::min<qint64>(count, payload.size() - position)));
        position = std::min<qint64>(position + count, payload.size());
        return bytes;
    };
    const QByteArray channelSize = take(2);
    if (channelSize.size() < 2) {
        return decoded;
    }
    decoded.channel = QString::fromUtf8(take(qFromLittleEndian<quint16>(channelSize.constData())));
    const QByteArray isText = take(1);
    decoded.isText = !isText.isEmpty() && isText.at(0) != 0;
    const QByteArray messageSize = take(4);
    if (messageSize.size() < 4) {
        return decoded;
    }
    decoded.message = take(qFromLittleEndian<quint32>(messageSize.constData()));
    const QByteArray sender = take(16);
    if (sender.size() == 16) {
        decoded.senderID = QUuid::fromRfc4122(sender);
        decoded.complete = true;
    }
    return decoded;
}

void MessagesClient::send(const QString& channel, const QByteArray& message, bool isText, bool localOnly) {
    const QUuid sender = _nodeList->getSessionUUID();
    SharedNodePointer mixer = localOnly ? SharedNodePointer() : _nodeList->soloNodeOfType(NodeType::MessagesMixer);
    if (!mixer) {
        if (isText) {
            Q_EMIT messageReceived(channel, QString::fromUtf8(message), sender, true);
        } else {
            Q_EMIT dataReceived(channel, message, sender, true);
        }
        return;
    }
    auto list = NLPacketList::create(PacketType::MessagesData, QByteArray(), true, true);
    list->write(encodeMessagesPacket(channel, message, isText, sender));
    _nodeList->sendPacketList(std::move(list), *mixer);
}

void MessagesClient::sendMessage(QString channel, QString message, bool localOnly) {
    send(channel, message.toUtf8(), true, localOnly);
}

void MessagesClient::sendData(QString channel, QByteArray data, bool localOnly) {
    send(channel, data, false, localOnly);
}

void MessagesClient::sendChannelPacket(PacketType type, const QString& channel) {
    if (SharedNodePointer mixer = _nodeList->soloNodeOfType(NodeType::MessagesMixer)) {
        auto list = NLPacketList::create(type, QByteArray(), true, true);
        list->write(channel.toUtf8());
        _nodeList->sendPacketList(std::move(list), *mixer);
    }
}

void MessagesClient::subscribe(QString channel) {
    _subscribedChannels.insert(channel);
    sendChannelPacket(PacketType::MessagesSubscribe, channel);
}

void MessagesClient::unsubscribe(QString channel) {
    _subscribedChannels.remove(channel);
    sendChannelPacket(PacketType::MessagesUnsubscribe, channel);
}

void MessagesClient::handleNodeActivated(SharedNodePointer node) {
    if (node->getType() == NodeType::MessagesMixer) {
        const QSet<QString> channels = _subscribedChannels;
        for (const QString& channel : channels) {
            subscribe(channel);
        }
    }
}

void MessagesClient::handleMessagesPacket(QSharedPointer<ReceivedMessage> receivedMessage, SharedNodePointer) {
    const Decoded decoded = decodeMessagesPacket(receivedMessage->getMessage());
    if (decoded.isText) {
        Q_EMIT messageReceived(decoded.channel, QString::fromUtf8(decoded.message), decoded.senderID, false);
    } else {
        Q_EMIT dataReceived(decoded.channel, decoded.message, decoded.senderID, false);
    }
}
