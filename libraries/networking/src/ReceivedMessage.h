#pragma once

// One received message, grown part by part; handlers read it through an atomic position.

#include <atomic>
#include <cstring>
#include <type_traits>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>

#include "NLPacket.h"
#include "SockAddr.h"

class ReceivedMessage : public QObject {
    Q_OBJECT
public:
    static constexpr int HEAD_DATA_SIZE = 512;

    explicit ReceivedMessage(const NLPacket& packet);

    void appendPacket(NLPacket& packet);
    void setFailed();

    // Past the end these copy only what is there; the sized read still moves the position by size.
    QByteArray read(qint64 size);
    qint64 read(char* destination, qint64 size);
    QByteArray readAll();
    QByteArray readHead(qint64 size);
    qint64 readHead(char* destination, qint64 size);
    // A length that runs past the end yields an empty string and leaves the position at the end.
    QString readString();
    // Clamped to the bytes left; refers to the message data, valid while the message lives.
    QByteArray readWithoutCopy(qint64 size);

    template <typename T>
    qint64 readPrimitive(T* value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        return read(reinterpret_cast<char*>(value), sizeof(T));
    }
    template <typename T>
    qint64 readHeadPrimitive(T* value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        return readHead(reinterpret_cast<char*>(value), sizeof(T));
    }

    const QByteArray& getMessage() const { return _data; }
    qint64 getSize() const { return _data.size(); }
    qint64 getBytesLeftToRead() const;
    qint64 getPosition() const { return _position.load(); }
    void seek(qint64 position) { _position.store(position); }
    qint64 getNumPackets() const { return _numPackets.load(); }
    PacketType getType() const { return _packetType; }
    PacketVersion getVersion() const { return _packetVersion; }
    NLPacket::LocalID getSourceID() const { return _sourceID; }
    const SockAddr& getSenderSockAddr() const { return _senderSockAddr; }
    // Microseconds of the monotonic clock.
    quint64 getFirstPacketReceiveTime() const { return _firstPacketReceiveTime.load(); }
    bool isComplete() const { return _isComplete.load(); }
    bool isFailed() const { return _isFailed.load(); }

Q_SIGNALS:
    void progress(qlonglong size);
    void completed();

public Q_SLOTS:
    void onComplete();

private:
    void setReceiveTimeFrom(const NLPacket& packet);

    mutable QReadWriteLock _dataLock{QReadWriteLock::Recursive};
    QByteArray _data;
    QByteArray _headData;
    std::atomic<qint64> _position{0};
    std::atomic<qint64> _numPackets{1};
    std::atomic<quint64> _firstPacketReceiveTime{0};
    NLPacket::LocalID _sourceID;
    PacketType _packetType;
    PacketVersion _packetVersion;
    SockAddr _senderSockAddr;
    std::atomic<bool> _isComplete{true};
    std::atomic<bool> _isFailed{false};
};

Q_DECLARE_METATYPE(ReceivedMessage*)
Q_DECLARE_METATYPE(QSharedPointer<ReceivedMessage>)
