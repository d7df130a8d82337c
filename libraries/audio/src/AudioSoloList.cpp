#include "AudioSoloList.h"

#include <vector>

#include "AudioLogging.h"

void AudioSoloList::change(const QList<QUuid>& ids, bool add) {
    // Identifiers that don't fit one packet go on in further packets with the same flag.
    const int perPacket = int((NLPacket::maxPayloadSize(PacketType::AudioSoloRequest) - 1) / 16);
    std::vector<std::unique_ptr<NLPacket>> packets;
    auto startPacket = [&] {
        packets.push_back(NLPacket::create(PacketType::AudioSoloRequest, -1, true));
        const char flag = add ? 1 : 0;
        packets.back()->write(&flag, 1);
    };
    {
        QMutexLocker lock(&_mutex);
        startPacket();
        int inPacket = 0;
        for (const QUuid& id : ids) {
            if (add == _ids.contains(id)) {
                qCWarning(audio) << (add ? "Uuid already in solo list:" : "Uuid not in solo list:") << id;
                continue;
            }
            if (inPacket == perPacket) {
                startPacket();
                inPacket = 0;
            }
            packets.back()->write(id.toRfc4122());
            ++inPacket;
            if (add) {
                _ids.insert(id);
            } else {
                _ids.remove(id);
            }
        }
    }
    if (_broadcast) {
        for (auto& packet : packets) {
            _broadcast(std::move(packet));
        }
    }
}

void AudioSoloList::addUuids(const QList<QUuid>& ids) {
    change(ids, true);
}

void AudioSoloList::removeUuids(const QList<QUuid>& ids) {
    change(ids, false);
}

QList<QUuid> AudioSoloList::uuids() const {
    QMutexLocker lock(&_mutex);
    return _ids.values();
}

bool AudioSoloList::isSoloing() const {
    QMutexLocker lock(&_mutex);
    return !_ids.isEmpty();
}

void AudioSoloList::resend() {
    QMutexLocker lock(&_mutex);
    const QList<QUuid> ids = _ids.values();
    _ids.clear();
    addUuids(ids);
}

void AudioSoloList::reset() {
    QMutexLocker lock(&_mutex);
    removeUuids(_ids.values());
}
