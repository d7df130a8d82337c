// Writing and reading a typical entity record through the packet buffer and its bounds-checked
// reader, against plain memcpy of the same bytes, the floor.

#include <cstring>

#include <benchmark/benchmark.h>

#include <QtCore/QUuid>

#include <OctreePacketData.h>

namespace {

struct Record {
    QUuid id{"{0b5c1f7e-29f4-4f8e-9c1a-5d2e8b7a6c31}"};
    uint64_t created{1700000000000000ull};
    uint8_t flags[3]{0xc6, 0x01, 0xc0};
    glm::vec3 position{12.5f, -3.0f, 800.25f};
    glm::vec3 dimensions{0.1f, 0.2f, 0.3f};
    glm::quat rotation{glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f))};
    glm::vec3 velocity{0.0f, -9.8f, 0.0f};
    QString name{"grocery box 17"};
    QString userData{"{\"grabbableKey\":{\"grabbable\":true,\"kinematic\":false}}"};
    float lifetime{-1.0f};
    uint8_t visible{1};
    glm::u8vec3 color{200, 120, 30};
};

void appendRecord(OctreePacketData& packet, const Record& record) {
    packet.appendUuid(record.id);
    packet.appendUInt64(record.created);
    packet.appendRawData(record.flags, 3);
    packet.appendVec3(record.position);
    packet.appendVec3(record.dimensions);
    packet.appendQuat(record.rotation);
    packet.appendVec3(record.velocity);
    packet.appendString(record.name);
    packet.appendString(record.userData);
    packet.appendFloat(record.lifetime);
    packet.appendUInt8(record.visible);
    packet.appendColor(record.color);
}

void BM_AppendRecord(benchmark::State& state) {
    const Record record;
    for (auto _ : state) {
        OctreePacketData packet(false, 1425);
        appendRecord(packet, record);
        benchmark::DoNotOptimize(packet.getUncompressedData());
    }
}
BENCHMARK(BM_AppendRecord);

// The same bytes written field by field with memcpy into a stack buffer, strings already UTF-8.
void BM_MemcpyWriteRecord(benchmark::State& state) {
    const Record record;
    const QByteArray id = record.id.toRfc4122();
    const QByteArray name = record.name.toUtf8();
    const QByteArray userData = record.userData.toUtf8();
    unsigned char packedRotation[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        unsigned char buffer[1425];
        unsigned char* out = buffer;
        auto put = [&out](const void* data, size_t size) {
            memcpy(out, data, size);
            out += size;
        };
        const uint16_t sixteen = 16;
        put(&sixteen, 2);
        put(id.constData(), 16);
        put(&record.created, 8);
        put(record.flags, 3);
        put(&record.position, 12);
        put(&record.dimensions, 12);
        put(packedRotation, 8);
        put(&record.velocity, 12);
        const uint16_t nameSize = uint16_t(name.size()), userDataSize = uint16_t(userData.size());
        put(&nameSize, 2);
        put(name.constData(), nameSize);
        put(&userDataSize, 2);
        put(userData.constData(), userDataSize);
        put(&record.lifetime, 4);
        put(&record.visible, 1);
        put(&record.color, 3);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyWriteRecord);

QByteArray recordBytes() {
    OctreePacketData packet(false, 1425);
    appendRecord(packet, Record());
    return QByteArray((const char*)packet.getUncompressedData(), packet.getUncompressedSize());
}

void BM_ReadRecord(benchmark::State& state) {
    const QByteArray bytes = recordBytes();
    for (auto _ : state) {
        DataDeserializer reader(bytes);
        Record record;
        reader.read(record.id);
        reader.read(record.created);
        reader.readBytes(record.flags, 3, "flags");
        reader.read(record.position);
        reader.read(record.dimensions);
        reader.read(record.rotation);
        reader.read(record.velocity);
        reader.read(record.name);
        reader.read(record.userData);
        reader.read(record.lifetime);
        reader.read(record.visible);
        reader.read(record.color);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_ReadRecord);

// Reading the same bytes with memcpy and no checks; strings into std::string.
void BM_MemcpyReadRecord(benchmark::State& state) {
    const QByteArray bytes = recordBytes();
    for (auto _ : state) {
        const unsigned char* in = (const unsigned char*)bytes.constData();
        auto get = [&in](void* data, size_t size) {
            memcpy(data, in, size);
            in += size;
        };
        unsigned char id[16];
        uint16_t count;
        uint64_t created;
        unsigned char flags[3], rotation[8], color[3], visible;
        glm::vec3 position, dimensions, velocity;
        float lifetime;
        get(&count, 2);
        get(id, 16);
        get(&created, 8);
        get(flags, 3);
        get(&position, 12);
        get(&dimensions, 12);
        get(rotation, 8);
        get(&velocity, 12);
        get(&count, 2);
        std::string name((const char*)in, count);
        in += count;
        get(&count, 2);
        std::string userData((const char*)in, count);
        in += count;
        get(&lifetime, 4);
        get(&visible, 1);
        get(color, 3);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(userData);
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(lifetime);
    }
}
BENCHMARK(BM_MemcpyReadRecord);

} // namespace

BENCHMARK_MAIN();
