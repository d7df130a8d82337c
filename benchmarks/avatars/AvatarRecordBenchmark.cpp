// Avatar record encode and decode with 60 joints, beside protobuf carrying the same content in
// packed floats (bytes are reported as a counter), and the 6-byte quaternion beside glm's 8-byte
// snorm packing (time per pack and unpack; the worst angle error is reported as a counter).

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>
#include <glm/gtc/quaternion.hpp>

#include <QtCore/QLoggingCategory>

#include <AvatarData.h>
#include <GLMHelpers.h>
#include <HeadData.h>

#ifdef ZORB_PROTOBUF_PEER
#include "avatar_peer.pb.h"
#endif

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

// What the receiver last got: every third joint has since turned and moved well past the
// small-change thresholds, the others are unchanged, so a culled record carries a third of them.
QVector<JointData> previousJoints(const AvatarData& avatar) {
    QVector<JointData> previous = avatar.getRawJointData();
    for (int j = 0; j < previous.size(); j += 3) {
        previous[j].rotation = glm::normalize(previous[j].rotation * glm::angleAxis(0.2f, glm::vec3(0.0f, 1.0f, 0.0f)));
        previous[j].translation += glm::vec3(0.01f);
    }
    return previous;
}

void encode(benchmark::State& state, RecordDetail detail) {
    auto avatar = sixtyJointAvatar();
    const QVector<JointData> previous = previousJoints(*avatar);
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

void decode(benchmark::State& state, RecordDetail detail) {
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.avatars.warning=false"));
    auto avatar = sixtyJointAvatar();
    RecordSendState sendState;
    const QByteArray record =
        avatar->toByteArray(detail, 0, previousJoints(*avatar), sendState, true, false, glm::vec3(0.0f));
    AvatarData reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.readFromBuffer(record));
    }
    state.counters["bytes"] = double(record.size());
}

void BM_DecodeSendEverything(benchmark::State& state) {
    decode(state, RecordDetail::SendEverything);
}
void BM_DecodeCullSmallChanges(benchmark::State& state) {
    decode(state, RecordDetail::CullSmallChanges);
}

#ifdef ZORB_PROTOBUF_PEER
// The peer: the sections our writer sends for this avatar, the same joints culled by the same
// tests, every value a plain float.
using FloatField = google::protobuf::RepeatedField<float>;

void add(FloatField* field, const glm::vec3& v) {
    field->Add(v.x);
    field->Add(v.y);
    field->Add(v.z);
}
void add(FloatField* field, const glm::quat& q) {
    field->Add(q.x);
    field->Add(q.y);
    field->Add(q.z);
    field->Add(q.w);
}
glm::vec3 vec3At(const FloatField& field, int at) {
    return glm::vec3(field.Get(at), field.Get(at + 1), field.Get(at + 2));
}
glm::quat quatAt(const FloatField& field, int at) {
    return glm::quat(field.Get(at + 3), field.Get(at), field.Get(at + 1), field.Get(at + 2));
}
bool bitAt(const std::string& bits, int j) {
    return (uint8_t(bits[size_t(j >> 3)]) >> (j & 7)) & 1;
}

void fillPeer(const AvatarData& avatar, const QVector<JointData>& previous, bool sendAll,
              avatarpeer::AvatarRecord& record) {
    record.Clear();
    record.set_has_flags(0x31ff);
    add(record.mutable_global_position(), avatar.getGlobalPosition());
    add(record.mutable_bounding_box(), avatar.getBoundingBoxDimensions());
    add(record.mutable_bounding_box(), avatar.getBoundingBoxOffset());
    add(record.mutable_orientation(), avatar.getLocalOrientation());
    record.set_scale(avatar.getDomainLimitedScale());
    add(record.mutable_look_at_position(), avatar.getHeadData()->getLookAtPosition());
    record.set_audio_loudness(avatar.getAudioLoudness());
    const glm::mat4 sensor = avatar.getSensorToWorldMatrix();
    add(record.mutable_sensor_to_world(), extractRotationFromScaledMatrix(sensor));
    record.mutable_sensor_to_world()->Add(extractScaleFromMatrix(sensor).x);
    add(record.mutable_sensor_to_world(), extractTranslationFromMatrix(sensor));
    record.set_additional_flags(uint32_t((avatar.getKeyState() & 3) << 14 | (avatar.getHandState() & 3) << 12));
    record.set_parent_id(avatar.getParentID().toRfc4122().toStdString());
    record.set_parent_joint_index(avatar.getParentJointIndex());

    const QVector<JointData> joints = avatar.getRawJointData();
    const int count = joints.size();
    const size_t validity = size_t(((count - 1) >> 3) + 1);
    record.set_joint_count(uint32_t(count));
    avatarpeer::JointSet& set = *record.mutable_joints();
    std::string rotationValid(validity, '\0'), translationValid(validity, '\0');
    std::string rotationDefault(validity, '\0'), translationDefault(validity, '\0');
    set.mutable_rotations()->Reserve(4 * count);
    set.mutable_translations()->Reserve(3 * count);
    for (int j = 0; j < count; ++j) {
        const JointData& joint = joints[j];
        const JointData& last = previous[j];
        if (joint.rotationIsDefaultPose) {
            rotationDefault[size_t(j >> 3)] |= char(1 << (j & 7));
        } else if (sendAll || last.rotationIsDefaultPose ||
                   std::fabs(glm::dot(last.rotation, joint.rotation)) < 0.9999999f) {
            rotationValid[size_t(j >> 3)] |= char(1 << (j & 7));
            add(set.mutable_rotations(), joint.rotation);
        }
    }
    for (int j = 0; j < count; ++j) {
        const JointData& joint = joints[j];
        const JointData& last = previous[j];
        if (joint.translationIsDefaultPose) {
            translationDefault[size_t(j >> 3)] |= char(1 << (j & 7));
        } else if (sendAll || last.translationIsDefaultPose ||
                   glm::length(last.translation - joint.translation) > 0.0001f) {
            translationValid[size_t(j >> 3)] |= char(1 << (j & 7));
            add(set.mutable_translations(), joint.translation);
        }
    }
    set.set_rotation_valid(std::move(rotationValid));
    set.set_translation_valid(std::move(translationValid));
    record.set_rotation_is_default(std::move(rotationDefault));
    record.set_translation_is_default(std::move(translationDefault));
}

// Applies a parsed peer record through the avatar's setters, as our reader applies its own.
void applyPeer(const avatarpeer::AvatarRecord& record, AvatarData& avatar, QVector<JointData>& joints) {
    avatar.setGlobalPosition(vec3At(record.global_position(), 0));
    avatar.setBoundingBox(vec3At(record.bounding_box(), 0), vec3At(record.bounding_box(), 3));
    avatar.setLocalOrientation(quatAt(record.orientation(), 0));
    avatar.setTargetScale(record.scale());
    avatar.getHeadData()->setLookAtPosition(vec3At(record.look_at_position(), 0));
    avatar.setAudioLoudness(record.audio_loudness());
    const FloatField& sensor = record.sensor_to_world();
    avatar.setSensorToWorldMatrix(
        matrixFromScaleRotationTranslation(glm::vec3(sensor.Get(4)), quatAt(sensor, 0), vec3At(sensor, 5)));
    avatar.setKeyState(int(record.additional_flags() >> 14) & 3);
    avatar.setHandState(char((record.additional_flags() >> 12) & 3));

    const int count = int(record.joint_count());
    joints.resize(count);
    const avatarpeer::JointSet& set = record.joints();
    int at = 0;
    for (int j = 0; j < count; ++j) {
        if (bitAt(set.rotation_valid(), j)) {
            joints[j].rotation = quatAt(set.rotations(), at);
            joints[j].rotationIsDefaultPose = false;
            at += 4;
        }
    }
    at = 0;
    for (int j = 0; j < count; ++j) {
        if (bitAt(set.translation_valid(), j)) {
            joints[j].translation = vec3At(set.translations(), at);
            joints[j].translationIsDefaultPose = false;
            at += 3;
        }
    }
    avatar.setRawJointData(joints);
}

void encodePeer(benchmark::State& state, bool sendAll) {
    auto avatar = sixtyJointAvatar();
    const QVector<JointData> previous = previousJoints(*avatar);
    avatarpeer::AvatarRecord record;
    std::string bytes;
    for (auto _ : state) {
        fillPeer(*avatar, previous, sendAll, record);
        record.SerializeToString(&bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_ProtobufEncodeSendEverything(benchmark::State& state) {
    encodePeer(state, true);
}
void BM_ProtobufEncodeCullSmallChanges(benchmark::State& state) {
    encodePeer(state, false);
}

void decodePeer(benchmark::State& state, bool sendAll) {
    auto avatar = sixtyJointAvatar();
    avatarpeer::AvatarRecord filled;
    fillPeer(*avatar, previousJoints(*avatar), sendAll, filled);
    const std::string bytes = filled.SerializeAsString();
    AvatarData reader;
    reader.lazyInitHeadData();
    avatarpeer::AvatarRecord record;
    QVector<JointData> joints;
    for (auto _ : state) {
        if (!record.ParseFromString(bytes)) {
            state.SkipWithError("the peer record did not parse");
            break;
        }
        applyPeer(record, reader, joints);
    }
    if (reader.getJointCount() != 60) {
        state.SkipWithError("the peer record did not apply");
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_ProtobufDecodeSendEverything(benchmark::State& state) {
    decodePeer(state, true);
}
void BM_ProtobufDecodeCullSmallChanges(benchmark::State& state) {
    decodePeer(state, false);
}
#endif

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
BENCHMARK(BM_DecodeCullSmallChanges);
#ifdef ZORB_PROTOBUF_PEER
BENCHMARK(BM_ProtobufEncodeSendEverything);
BENCHMARK(BM_ProtobufEncodeCullSmallChanges);
BENCHMARK(BM_ProtobufDecodeSendEverything);
BENCHMARK(BM_ProtobufDecodeCullSmallChanges);
#endif
BENCHMARK(BM_QuatSixBytes);
BENCHMARK(BM_QuatSnorm4x16);
BENCHMARK_MAIN();
