#pragma once

// Stands in for the node layer in tests: carries the asset packets to the fake asset server over
// one loopback TCP connection (see tests/fakes/asset_server.py for the framing) and hands replies
// and the node's death to the asset client as the node list would.

#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>

#include <AssetClient.h>
#include <AssetServerLink.h>

namespace zorb::test {

class TcpAssetServerLink : public QObject, public AssetServerLink {

public:
    TcpAssetServerLink(AssetClient* client, quint16 port) : _client(client) {
        _socket.connectToHost("127.0.0.1", port);
        _socket.waitForConnected(5000);
        _socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _node = AssetNodePointer(new QObject());
        connect(&_socket, &QTcpSocket::readyRead, this, &TcpAssetServerLink::readFrames);
        // Queued, as the node list's signals reach the asset client.
        connect(
            &_socket, &QTcpSocket::disconnected, this,
            [this] {
                readFrames();
                if (_node) {
                    AssetNodePointer killed = _node;
                    _node.reset();
                    _client->handleNodeKilled(killed);
                }
            },
            Qt::QueuedConnection);
    }

    AssetNodePointer soloAssetServer() override { return _withoutServer ? AssetNodePointer() : _node; }
    bool isAssetServer(const AssetNodePointer& node) const override { return !node.isNull(); }
    qint64 sendPacket(AssetPacketType::Type type, const QByteArray& payload, const AssetNodePointer&) override {
        return send(type, payload);
    }
    qint64 sendPacketList(AssetPacketType::Type type, const QByteArray& payload, const AssetNodePointer&) override {
        return send(type, payload);
    }

    void setWithoutServer(bool without) { _withoutServer = without; }
    void setSendsFail(bool fail) { _sendsFail = fail; }
    void killDuringNextDownload() { send(0xF0, QByteArray(1, '\1')); }
    int packetsSent() const { return _packetsSent; }

private:
    qint64 send(int type, const QByteArray& payload) {
        if (_sendsFail || _socket.state() != QAbstractSocket::ConnectedState) {
            return -1;
        }
        ++_packetsSent;
        QByteArray frame;
        frame.append(char(type));
        const quint32 length = quint32(payload.size());
        frame.append(reinterpret_cast<const char*>(&length), 4);
        frame.append(payload);
        _socket.write(frame);
        _socket.flush();
        return payload.size();
    }

    void readFrames() {
        if (_socket.isOpen()) {
            _buffer.append(_socket.readAll());
        }
        while (_buffer.size() >= 6) {
            const int type = quint8(_buffer[0]);
            const int flags = quint8(_buffer[1]);
            quint32 length = 0;
            memcpy(&length, _buffer.constData() + 2, 4);
            if (quint32(_buffer.size()) < 6 + length) {
                break;
            }
            const QByteArray bytes = _buffer.mid(6, int(length));
            _buffer.remove(0, 6 + int(length));
            deliver(type, flags, bytes);
        }
    }

    void deliver(int type, int flags, const QByteArray& bytes) {
        const bool first = flags & 1;
        const bool last = flags & 2;
        if (first) {
            _current = AssetMessagePointer(new AssetMessage(bytes, last));
            _currentType = type;
            // Downloads are handed over on their first packet, the rest when complete.
            if (type == AssetPacketType::AssetGetReply || last) {
                dispatch(type, _current);
            }
            if (last) {
                _current.reset();
            }
            return;
        }
        if (!_current) {
            return;
        }
        _current->appendData(bytes, last);
        if (last) {
            if (_currentType != AssetPacketType::AssetGetReply) {
                dispatch(_currentType, _current);
            }
            _current.reset();
        }
    }

    void dispatch(int type, const AssetMessagePointer& message) {
        switch (type) {
        case AssetPacketType::AssetGetReply:
            _client->handleAssetGetReply(message, _node);
            break;
        case AssetPacketType::AssetUploadReply:
            _client->handleAssetUploadReply(message, _node);
            break;
        case AssetPacketType::AssetMappingOperationReply:
            _client->handleAssetMappingOperationReply(message, _node);
            break;
        default:
            break;
        }
    }

    QPointer<AssetClient> _client;
    QTcpSocket _socket;
    QByteArray _buffer;
    AssetNodePointer _node;
    AssetMessagePointer _current;
    int _currentType{0};
    bool _withoutServer{false};
    bool _sendsFail{false};
    int _packetsSent{0};
};

} // namespace zorb::test
