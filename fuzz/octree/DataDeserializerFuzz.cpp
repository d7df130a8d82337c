// The typed reads meet every byte of entity records from the network: each read must take only
// what is there, and a refused read must leave its destination alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QtGlobal>

#include <DataDeserializer.h>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <typename T>
bool readOne(DataDeserializer& reader) {
    T value{};
    const T before = value;
    const int start = reader.position();
    if (reader.read(value)) {
        if (reader.position() < start || reader.position() > reader.size()) {
            std::abort();
        }
        return true;
    }
    if (!(value == before) || reader.position() != start) {
        std::abort();
    }
    return false;
}
} // namespace

// The first byte picks the sequence of forms; the rest is read form after form until one fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1) {
        return 0;
    }
    DataDeserializer reader(data + 1, int(size - 1));
    unsigned pick = data[0];
    for (int step = 0; step < 64; ++step, pick = pick * 31 + 7) {
        bool read = false;
        switch (pick % 20) {
        case 0: read = readOne<uint8_t>(reader); break;
        case 1: read = readOne<uint16_t>(reader); break;
        case 2: read = readOne<uint32_t>(reader); break;
        case 3: read = readOne<uint64_t>(reader); break;
        case 4: read = readOne<float>(reader); break;
        case 5: read = readOne<glm::vec2>(reader); break;
        case 6: read = readOne<glm::vec3>(reader); break;
        case 7: read = readOne<glm::quat>(reader); break;
        case 8: read = readOne<glm::u8vec3>(reader); break;
        case 9: read = readOne<AACube>(reader); break;
        case 10: read = readOne<QRect>(reader); break;
        case 11: read = readOne<QString>(reader); break;
        case 12: read = readOne<QByteArray>(reader); break;
        case 13: read = readOne<QUuid>(reader); break;
        case 14: read = readOne<QVector<float>>(reader); break;
        case 15: read = readOne<QVector<glm::vec3>>(reader); break;
        case 16: read = readOne<QVector<glm::quat>>(reader); break;
        case 17: read = readOne<QVector<QUuid>>(reader); break;
        case 18: read = readOne<QVector<bool>>(reader); break;
        case 19: read = readOne<QSet<QString>>(reader); break;
        }
        if (!read) {
            break;
        }
    }
    return 0;
}
