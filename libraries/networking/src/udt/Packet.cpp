#include "Packet.h"

#include <cstring>

#include <QtCore/QtEndian>

#include "../NetworkLogging.h"

using namespace udt;

namespace {

// Obfuscation keys by level, shared by every peer of the protocol: changing one breaks
// interoperation. Level 0 is zero, so it leaves bytes as they are. This is a fixed-key XOR that
// only keeps resent payloads from looking alike on the wire; it hides nothing from anyone who
// has these constants and is not confidentiality.
constexpr uint64_t OBFUSCATION_KEYS[] = {
    0x0ull,
    0x6a09e667f3bcc908ull,
    0xbb67ae8584caa73bull,
    0x3c6ef372fe94f82bull,
};

uint32_t readWord(const char* data) {
    uint32_t word;
    memcpy(&word, data, sizeof(word));
    return qFromLittleEndian(word);
}

void writeWord(char* data, uint32_t word) {
    word = qToLittleEndian(word);
    memcpy(data, &word, sizeof(word));
}

const int sequenceNumberMetaTypeId = qRegisterMetaType<SequenceNumber>("SequenceNumber");
const int packetPointerMetaTypeId = qRegisterMetaType<Packet*>("Packet*");

} // namespace

uint64_t Packet::obfuscationKey(ObfuscationLevel level) {
    return OBFUSCATION_KEYS[level & 0x3];
}

void Packet::obfuscateBytes(char* data, qint64 size, uint64_t key) {
    if (key == 0) {
        return;
    }
    const uint64_t littleEndianKey = qToLittleEndian(key);
    unsigned char keyBytes[8];
    memcpy(keyBytes, &littleEndianKey, 8);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t block;
        memcpy(&block, data + i, 8);
        block ^= littleEndianKey;
        memcpy(data + i, &block, 8);
    }
    for (; i < size; ++i) {
        data[i] = static_cast<char>(data[i] ^ keyBytes[i % 8]);
    }
}

bool Packet::hasValidHeader(const char* data, qint64 size) {
    if (size < 4) {
        return false;
    }
    const uint32_t word = readWord(data);
    if (word & CONTROL_BIT_MASK) {
        return false;
    }
    return size >= totalHeaderSize(word & MESSAGE_BIT_MASK);
}

std::unique_ptr<Packet> Packet::create(qint64 size, bool isReliable, bool isPartOfMessage) {
    std::unique_ptr<Packet> packet(new Packet(size, isReliable, isPartOfMessage));
    packet->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return packet;
}

std::unique_ptr<Packet> Packet::fromReceivedPacket(std::unique_ptr<char[]> data, qint64 size,
                                                   const SockAddr& senderSockAddr) {
    if (!data || !hasValidHeader(data.get(), size)) {
        return nullptr;
    }
    return std::unique_ptr<Packet>(new Packet(std::move(data), size, senderSockAddr));
}

std::unique_ptr<Packet> Packet::createCopy(const Packet& other) {
    return std::unique_ptr<Packet>(new Packet(other));
}

Packet::Packet(qint64 size, bool isReliable, bool isPartOfMessage)
    : BasePacket(size == -1 ? MAX_PACKET_SIZE : size + totalHeaderSize(false)), _isReliable(isReliable),
      _isPartOfMessage(isPartOfMessage), _reservedHeaderSize(totalHeaderSize(isPartOfMessage)) {
    advancePayloadStart(totalHeaderSize(isPartOfMessage), false);
    writeHeader();
}

Packet::Packet(std::unique_ptr<char[]> data, qint64 size, const SockAddr& senderSockAddr)
    : BasePacket(std::move(data), size, senderSockAddr) {
    readHeader();
    _reservedHeaderSize = totalHeaderSize(_isPartOfMessage);
    advancePayloadStart(_reservedHeaderSize, _payloadSize > 0);
    if (_obfuscationLevel != NoObfuscation) {
        const uint64_t key = obfuscationKey(_obfuscationLevel);
        if (key != 0) {
            obfuscateBytes(_payloadStart, _payloadSize, key);
            _obfuscationLevel = NoObfuscation;
            writeHeader();
        }
    }
}

Packet::Packet(const Packet& other) : BasePacket(other) {
    copyMembers(other);
}

Packet::Packet(Packet&& other) : BasePacket(std::move(other)) {
    copyMembers(other);
}

void Packet::copyMembers(const Packet& other) {
    _isReliable = other._isReliable;
    _isPartOfMessage = other._isPartOfMessage;
    _obfuscationLevel = other._obfuscationLevel;
    _sequenceNumber = other._sequenceNumber;
    _packetPosition = other._packetPosition;
    _messageNumber = other._messageNumber;
    _messagePartNumber = other._messagePartNumber;
    _reservedHeaderSize = other._reservedHeaderSize;
}

void Packet::writeMessageNumber(MessageNumber messageNumber, PacketPosition position,
                                MessagePartNumber messagePartNumber) {
    if (_reservedHeaderSize < totalHeaderSize(true)) {
        // The two message words would land on the payload.
        qCWarning(networking) << "writeMessageNumber on a packet laid out without room for the message header";
        return;
    }
    _isPartOfMessage = true;
    _messageNumber = messageNumber & MESSAGE_NUMBER_MASK;
    _packetPosition = position;
    _messagePartNumber = messagePartNumber;
    writeHeader();
}

void Packet::writeSequenceNumber(SequenceNumber sequenceNumber) const {
    _sequenceNumber = sequenceNumber;
    writeHeader();
}

void Packet::obfuscate(ObfuscationLevel level) {
    const uint64_t key = obfuscationKey(_obfuscationLevel) ^ obfuscationKey(level);
    if (key == 0) {
        return;
    }
    const int headerSize = totalHeaderSize(_isPartOfMessage);
    obfuscateBytes(_packet.get() + headerSize, getDataSize() - headerSize, key);
    _obfuscationLevel = level;
    writeHeader();
}

void Packet::readHeader() const {
    const char* data = _packet.get();
    const uint32_t word = readWord(data);
    _isReliable = word & RELIABILITY_BIT_MASK;
    _isPartOfMessage = word & MESSAGE_BIT_MASK;
    _obfuscationLevel = static_cast<ObfuscationLevel>((word & OBFUSCATION_LEVEL_MASK) >> OBFUSCATION_LEVEL_OFFSET);
    _sequenceNumber = SequenceNumber(word & SEQUENCE_NUMBER_MASK);
    if (_isPartOfMessage) {
        const uint32_t messageWord = readWord(data + 4);
        _messageNumber = messageWord & MESSAGE_NUMBER_MASK;
        _packetPosition = static_cast<PacketPosition>(messageWord >> PACKET_POSITION_OFFSET);
        _messagePartNumber = readWord(data + 8);
    }
}

void Packet::writeHeader() const {
    char* data = _packet.get();
    uint32_t word = _sequenceNumber.value();
    if (_isReliable) {
        word |= RELIABILITY_BIT_MASK;
    }
    word |= static_cast<uint32_t>(_obfuscationLevel) << OBFUSCATION_LEVEL_OFFSET;
    if (_isPartOfMessage) {
        word |= MESSAGE_BIT_MASK;
        writeWord(data + 4, _messageNumber | (static_cast<uint32_t>(_packetPosition) << PACKET_POSITION_OFFSET));
        writeWord(data + 8, _messagePartNumber);
    }
    writeWord(data, word);
}
