// Traits of 40 avatar entities of 2 KB: the own avatar's initial send built, and the same records
// applied by the avatar map, beside protobuf repeated bytes doing the same and a memcpy of the
// bytes (the floor).

#include <cstring>

#include <benchmark/benchmark.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <AvatarMixerLink.h>
#include <ClientTraitsHandler.h>
#include <NLPacket.h>
#include <Node.h>
#include <NodeType.h>
#include <ReceivedMessage.h>

#ifdef ZORB_PROTOBUF_PEER
#include "avatar_peer.pb.h"
#endif

namespace {

constexpr int ENTITIES = 40;
constexpr int ENTITY_BYTES = 2048;

class CapturingLink : public AvatarMixerLink {
public:
    bool isIgnoringNode(const QUuid&) const override { return false; }
    bool getRequestsDomainListData() const override { return false; }
    bool canViewAssetURLs() const override { return false; }
    bool hasActiveAvatarMixer() const override { return true; }
    bool sendToAvatarMixer(PacketType, const QByteArray& payload, bool, bool) override {
        last = payload;
        return true;
    }
    QByteArray last;
};

class BenchMap : public AvatarHashMap {
public:
    BenchMap() : AvatarHashMap(nullptr, nullptr) {}
    void receive(const QSharedPointer<ReceivedMessage>& message, const SharedNodePointer& mixer) {
        processBulkAvatarTraits(message, mixer);
    }
};

void fillEntities(AvatarData& avatar) {
    for (int i = 0; i < ENTITIES; ++i) {
        avatar.putAvatarEntityPayload(QUuid::createUuid(), QByteArray(ENTITY_BYTES, char('a' + i % 26)));
    }
}

void BM_TraitsBuild(benchmark::State& state) {
    CapturingLink link;
    AvatarData avatar;
    auto* handler = new ClientTraitsHandler(&avatar, nullptr, &link);
    avatar.setClientTraitsHandler(handler);
    fillEntities(avatar);
    int bytes = 0;
    for (auto _ : state) {
        handler->prepareForNewMixer();
        bytes = handler->sendPendingTraits();
        benchmark::DoNotOptimize(link.last.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_TraitsBuild)->Unit(benchmark::kMicrosecond);

// One bulk payload: sequence number, then the avatar's block with versions rising each round.
QByteArray bulkPayload(const QUuid& avatarID, const AvatarEntityMap& entities, int32_t version) {
    QByteArray out(8, '\0');
    out += avatarID.toRfc4122();
    for (auto it = entities.begin(); it != entities.end(); ++it) {
        char header[5];
        header[0] = char(AvatarTraits::AvatarEntityTrait);
        qToLittleEndian<int32_t>(version, header + 1);
        out.append(header, 5);
        out += it.key().toRfc4122();
        char size[2];
        qToLittleEndian<int16_t>(int16_t(it.value().size()), size);
        out.append(size, 2);
        out += it.value();
    }
    out.append(char(AvatarTraits::TraitListEnd));
    return out;
}

// A bulk payload this large arrives as a message of many parts.
QSharedPointer<ReceivedMessage> reassembled(const QByteArray& payload) {
    const int room = NLPacket::maxPayloadSize(PacketType::BulkAvatarTraits, true);
    QSharedPointer<ReceivedMessage> message;
    for (int at = 0; at < payload.size(); at += room) {
        auto packet = NLPacket::create(PacketType::BulkAvatarTraits, -1, true, true);
        packet->write(payload.mid(at, room));
        packet->seek(0);
        if (!message) {
            message = QSharedPointer<ReceivedMessage>::create(*packet);
        } else {
            message->appendPacket(*packet);
        }
    }
    return message;
}

void BM_TraitsApply(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.*.debug=false"));
    AvatarData source;
    fillEntities(source);
    const AvatarEntityMap entities = source.getAvatarEntityPayloads();
    const QUuid avatarID = QUuid::createUuid();
    SharedNodePointer mixer(new Node(QUuid::createUuid(), NodeType::AvatarMixer, SockAddr(), SockAddr()));
    BenchMap map;
    int32_t version = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray payload = bulkPayload(avatarID, entities, ++version);
        bytes = payload.size();
        auto message = reassembled(payload);
        state.ResumeTiming();
        map.receive(message, mixer);
    }
    if (map.lookupAvatar(avatarID)->getAvatarEntityPayloads().size() != ENTITIES) {
        state.SkipWithError("the traits did not apply");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_TraitsApply)->Unit(benchmark::kMicrosecond);

#ifdef ZORB_PROTOBUF_PEER
// The peer builds the same entity traits into one message of repeated bytes.
void fillPeer(const AvatarEntityMap& entities, int32_t version, avatarpeer::BulkTraits& bulk) {
    bulk.Clear();
    bulk.set_sequence(0);
    bulk.set_avatar_id(std::string(16, '\0'));
    for (auto it = entities.begin(); it != entities.end(); ++it) {
        avatarpeer::AvatarTrait& trait = *bulk.add_traits();
        trait.set_type(uint32_t(AvatarTraits::AvatarEntityTrait));
        trait.set_version(version);
        trait.set_instance_id(it.key().toRfc4122().toStdString());
        trait.set_payload(it.value().constData(), size_t(it.value().size()));
    }
}

void BM_ProtobufTraitsBuild(benchmark::State& state) {
    AvatarData avatar;
    fillEntities(avatar);
    avatarpeer::BulkTraits bulk;
    std::string bytes;
    int32_t version = 0;
    for (auto _ : state) {
        fillPeer(avatar.getAvatarEntityPayloads(), ++version, bulk);
        bulk.SerializeToString(&bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ProtobufTraitsBuild)->Unit(benchmark::kMicrosecond);

// Parsed, version-checked and put into an avatar, as the map applies its own records.
void BM_ProtobufTraitsApply(benchmark::State& state) {
    AvatarData source;
    fillEntities(source);
    const AvatarEntityMap entities = source.getAvatarEntityPayloads();
    AvatarData avatar;
    QHash<QUuid, int32_t> versions;
    avatarpeer::BulkTraits filled, bulk;
    std::string bytes;
    int32_t version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillPeer(entities, ++version, filled);
        filled.SerializeToString(&bytes);
        state.ResumeTiming();
        if (!bulk.ParseFromString(bytes)) {
            state.SkipWithError("the peer traits did not parse");
            break;
        }
        for (const avatarpeer::AvatarTrait& trait : bulk.traits()) {
            const QUuid id = QUuid::fromRfc4122(QByteArray::fromRawData(trait.instance_id().data(), 16));
            int32_t& known = versions[id];
            if (trait.version() > known) {
                known = trait.version();
                avatar.applyTraitInstance(AvatarTraits::TraitType(trait.type()), id,
                                          QByteArray(trait.payload().data(), int(trait.payload().size())));
            }
        }
    }
    if (avatar.getAvatarEntityPayloads().size() != ENTITIES) {
        state.SkipWithError("the peer traits did not apply");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ProtobufTraitsApply)->Unit(benchmark::kMicrosecond);
#endif

void BM_TraitsMemcpy(benchmark::State& state) {
    const QByteArray payload(ENTITIES * (ENTITY_BYTES + 23), 'x');
    std::vector<char> destination(size_t(payload.size()));
    for (auto _ : state) {
        std::memcpy(destination.data(), payload.constData(), size_t(payload.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * payload.size());
}
BENCHMARK(BM_TraitsMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
