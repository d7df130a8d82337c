// Bulk avatar data of 200 avatars with 60 joints through the avatar map, beside a memcpy of the
// same bytes (the floor). 100 avatars at 45 Hz within 5% of a core needs under 11 us per avatar.

#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include <QtCore/QLoggingCategory>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <NLPacket.h>
#include <Node.h>
#include <NodeType.h>
#include <ReceivedMessage.h>

namespace {

constexpr int AVATARS = 200;

class BenchMap : public AvatarHashMap {
public:
    BenchMap() : AvatarHashMap(nullptr, nullptr) {}
    void receive(const QSharedPointer<ReceivedMessage>& message, const SharedNodePointer& mixer) {
        processAvatarDataPacket(message, mixer);
    }
};

// The entries of 200 avatars, split into packets as the mixer fills them.
std::vector<QByteArray> bulkPayloads(RecordDetail detail) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int room = NLPacket::maxPayloadSize(PacketType::BulkAvatarData);
    std::vector<QByteArray> payloads(1);
    for (int a = 0; a < AVATARS; ++a) {
        AvatarData avatar;
        avatar.setSessionUUID(QUuid::createUuid());
        avatar.setGlobalPosition(glm::vec3(unit(random), 0.0f, unit(random)) * 20.0f);
        for (int j = 0; j < 60; ++j) {
            const glm::quat q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)));
            avatar.setJointData(j, q, glm::vec3(unit(random), unit(random), unit(random)) * 0.3f);
        }
        const QByteArray entry = avatar.getSessionUUID().toRfc4122() + avatar.toByteArrayStateful(detail);
        if (payloads.back().size() + entry.size() > room) {
            payloads.emplace_back();
        }
        payloads.back() += entry;
    }
    return payloads;
}

int64_t totalSize(const std::vector<QByteArray>& payloads) {
    int64_t total = 0;
    for (const QByteArray& payload : payloads) {
        total += payload.size();
    }
    return total;
}

void BM_MapBulkData(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.*.debug=false"));
    const std::vector<QByteArray> payloads = bulkPayloads(RecordDetail(state.range(0)));
    std::vector<std::unique_ptr<NLPacket>> packets;
    for (const QByteArray& payload : payloads) {
        packets.push_back(NLPacket::create(PacketType::BulkAvatarData));
        packets.back()->write(payload);
        packets.back()->seek(0);
    }
    SharedNodePointer mixer(new Node(QUuid::createUuid(), NodeType::AvatarMixer, SockAddr(), SockAddr()));
    BenchMap map;
    // The avatars exist already, as they do at 45 Hz after their first record.
    for (const auto& packet : packets) {
        map.receive(QSharedPointer<ReceivedMessage>::create(*packet), mixer);
    }
    if (map.size() != AVATARS || map.lookupAvatar(map.getAvatarIdentifiers().value(0))->getJointCount() != 60) {
        state.SkipWithError("the records did not apply");
        return;
    }
    for (auto _ : state) {
        for (const auto& packet : packets) {
            auto message = QSharedPointer<ReceivedMessage>::create(*packet);
            map.receive(message, mixer);
            benchmark::DoNotOptimize(message->getPosition());
        }
    }
    const int64_t bytes = totalSize(payloads);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["us_per_avatar"] = benchmark::Counter(double(state.iterations()) * AVATARS * 1e-6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = double(bytes);
    state.counters["packets"] = double(packets.size());
}
BENCHMARK(BM_MapBulkData)
    ->Arg(int(RecordDetail::SendEverything))
    ->Arg(int(RecordDetail::CullSmallChanges))
    ->Unit(benchmark::kMicrosecond);

void BM_MemcpyBulkData(benchmark::State& state) {
    const std::vector<QByteArray> payloads = bulkPayloads(RecordDetail(state.range(0)));
    std::vector<char> destination(size_t(totalSize(payloads)));
    for (auto _ : state) {
        size_t at = 0;
        for (const QByteArray& payload : payloads) {
            std::memcpy(destination.data() + at, payload.constData(), size_t(payload.size()));
            at += size_t(payload.size());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * totalSize(payloads));
}
BENCHMARK(BM_MemcpyBulkData)
    ->Arg(int(RecordDetail::SendEverything))
    ->Arg(int(RecordDetail::CullSmallChanges))
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
