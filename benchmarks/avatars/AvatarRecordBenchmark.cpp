// Avatar record encode and decode with 60 joints, and the 6-byte quaternion beside glm's 8-byte
// snorm packing (time per pack and unpack; the worst angle error is reported as a counter).

#include <cmath>
#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>
#include <glm/gtc/quaternion.hpp>

#include <QtCore/QLoggingCategory>

#include <AvatarData.h>
#include <GLMHelpers.h>
#include <HeadData.h>

namespace {

std::shared_ptr<AvatarData> sixtyJointAvatar() {
    auto avatar = std::make_shared<AvatarData>();
    avatar->setGlobalPosition(glm::vec3(10.0f, 2.0f, -3.0f));
    avatar->lazyInitHeadData();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int j = 0; j < 60; ++j) {
        const glm::quat q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)));
        avatar->setJointData(j, q, glm::vec3(unit(random), unit(random), unit(random)) * 0.3f);
    }
    return avatar;
}

void encode(benchmark::State& state, RecordDetail detail) {
    auto avatar = sixtyJointAvatar();
    const QVector<JointData> previous = avatar->getRawJointData();
    size_t bytes = 0;
    for (auto _ : state) {
        RecordSendState sendState;
        const QByteArray record = avatar->toByteArray(detail, 0, previous, sendState, true, false, glm::vec3(0.0f));
        bytes = size_t(record.size());
        benchmark::DoNotOptimize(record.constData());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_EncodeSendEverything(benchmark::State& state) {
    encode(state, RecordDetail::SendEverything);
}
void BM_EncodeCullSmallChanges(benchmark::State& state) {
    encode(state, RecordDetail::CullSmallChanges);
}

void BM_DecodeSendEverything(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false"));
    auto avatar = sixtyJointAvatar();
    RecordSendState sendState;
    const QByteArray record =
        avatar->toByteArray(RecordDetail::SendEverything, 0, {}, sendState, true, false, glm::vec3(0.0f));
    AvatarData reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.readFromBuffer(record));
    }
    state.counters["bytes"] = double(record.size());
}

std::vector<glm::quat> rotations(size_t count) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    std::vector<glm::quat> out(count);
    for (glm::quat& q : out) {
        q = glm::normalize(glm::quat(normal(random), normal(random), normal(random), normal(random)));
    }
    return out;
}

// In double: near 1 a float dot product hides errors below about a milliradian.
double angleBetween(const glm::quat& a, const glm::quat& b) {
    const glm::dquat da = glm::normalize(glm::dquat(a.w, a.x, a.y, a.z));
    const glm::dquat db = glm::normalize(glm::dquat(b.w, b.x, b.y, b.z));
    return 2.0 * std::acos(std::min(1.0, std::fabs(glm::dot(da, db))));
}

void BM_QuatSixBytes(benchmark::State& state) {
    const auto qs = rotations(1 << 10);
    unsigned char buffer[6];
    size_t i = 0;
    for (auto _ : state) {
        glm::quat out;
        packQuatToSixBytes(buffer, qs[i++ & 1023]);
        unpackQuatFromSixBytes(buffer, out);
        benchmark::DoNotOptimize(out);
    }
    double worst = 0.0;
    for (const glm::quat& q : rotations(1000000)) {
        glm::quat out;
        packQuatToSixBytes(buffer, q);
        unpackQuatFromSixBytes(buffer, out);
        worst = std::max(worst, angleBetween(q, out));
    }
    state.counters["worstAngleRad"] = worst;
}

void BM_QuatSnorm4x16(benchmark::State& state) {
    const auto qs = rotations(1 << 10);
    size_t i = 0;
    for (auto _ : state) {
        const glm::quat& q = qs[i++ & 1023];
        const glm::uint64 packed = glm::packSnorm4x16(glm::vec4(q.x, q.y, q.z, q.w));
        benchmark::DoNotOptimize(packed);
        const glm::vec4 v = glm::unpackSnorm4x16(packed);
        benchmark::DoNotOptimize(v);
    }
    double worst = 0.0;
    for (const glm::quat& q : rotations(1000000)) {
        const glm::vec4 v = glm::unpackSnorm4x16(glm::packSnorm4x16(glm::vec4(q.x, q.y, q.z, q.w)));
        worst = std::max(worst, angleBetween(q, glm::quat(v.w, v.x, v.y, v.z)));
    }
    state.counters["worstAngleRad"] = worst;
}

} // namespace

BENCHMARK(BM_EncodeSendEverything);
BENCHMARK(BM_EncodeCullSmallChanges);
BENCHMARK(BM_DecodeSendEverything);
BENCHMARK(BM_QuatSixBytes);
BENCHMARK(BM_QuatSnorm4x16);
BENCHMARK_MAIN();
