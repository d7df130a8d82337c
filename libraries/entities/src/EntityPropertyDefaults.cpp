// Property defaults built at start-up.
#include "EntityPropertyDefaults.h"

#include <cstring>

#include <QtCore/QDataStream>

namespace {
float nanWithPattern(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

const float NAN_FLOAT = nanWithPattern(0xffc00000u);
const glm::quat DEFAULT_EMIT_ORIENTATION = glm::angleAxis(-PI_OVER_TWO, glm::vec3(1.0f, 0.0f, 0.0f));
// A page of our own, so a new web entity shows nothing from outside until it is given an address.
const QString DEFAULT_WEB_SOURCE_URL = QStringLiteral("about:blank");
const QString DEFAULT_WEB_USER_AGENT =
    QStringLiteral("Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) ") +
    QStringLiteral("Chrome/83.0.4103.122") + QStringLiteral(" Mobile Safari/537.36");
const QByteArray DEFAULT_VOXEL_DATA = makeEmptyVoxelData(16, 16, 16);

QByteArray makeEmptyVoxelData(uint16_t x, uint16_t y, uint16_t z) {
    QByteArray result;
    QDataStream writer(&result, QIODevice::WriteOnly);
    writer << quint16(x) << quint16(y) << quint16(z);
    writer << qCompress(QByteArray(int(x) * int(y) * int(z), '\0'), 9);
    return result;
}
