#pragma once

// Mixer packets for the stream tests, built the way they arrive: node-layer header, then the payload.

#include <cstring>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtEndian>

#include <NLPacket.h>
#include <ReceivedMessage.h>

inline QByteArray le16(uint16_t v) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

inline QByteArray codecName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray bytes(4, '\0');
    qToLittleEndian(uint32_t(utf8.size()), bytes.data());
    return bytes + utf8;
}

inline std::unique_ptr<ReceivedMessage> message(PacketType type, const QByteArray& payload, uint16_t source = 7) {
    auto packet = NLPacket::create(type);
    packet->writeSourceID(source);
    packet->write(payload);
    const qint64 size = packet->getDataSize();
    std::unique_ptr<char[]> data(new char[size_t(size)]);
    memcpy(data.get(), packet->getData(), size_t(size));
    auto received = NLPacket::fromReceivedPacket(std::move(data), size, SockAddr());
    return std::make_unique<ReceivedMessage>(*received);
}

inline QByteArray audio(int samples, int16_t value = 1000) {
    QByteArray bytes(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        qToLittleEndian(value, bytes.data() + 2 * i);
    }
    return bytes;
}

// A mixed-audio packet of `samples` 16-bit values.
inline std::unique_ptr<ReceivedMessage> mixed(uint16_t sequence, int samples, const QString& codec = "pcm",
                                              int16_t value = 1000) {
    return message(PacketType::MixedAudio, le16(sequence) + codecName(codec) + audio(samples, value));
}

inline std::unique_ptr<ReceivedMessage> silent(uint16_t sequence, uint16_t perChannel) {
    return message(PacketType::SilentAudioFrame, le16(sequence) + codecName("pcm") + le16(perChannel));
}
