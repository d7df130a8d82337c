#include "VariantConversions.h"

#include <cmath>

#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtGui/QQuaternion>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

namespace variantconversions {

bool invalidOrNull(const QVariant& variant) {
    return !variant.isValid() || variant.isNull();
}

// The first key whose value is a valid variant.
QVariant firstOf(const QVariantMap& map, std::initializer_list<const char*> keys) {
    QVariant value;
    for (const char* key : keys) {
        value = map.value(QLatin1String(key));
        if (value.isValid()) {
            break;
        }
    }
    return value;
}

// Low 8 bits of a float truncated towards zero; non-finite and huge values give what a 64-bit
// truncation of the clamped value gives, never undefined behaviour.
uint8_t lowByteOfTruncated(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const float limit = 9.2e18f;
    return uint8_t(int64_t(std::max(-limit, std::min(value, limit))) & 0xff);
}

bool colorFromVariant(const QVariant& variant, QColor& color) {
    if (variant.canConvert<QString>()) {
        color = QColor(variant.toString());
        return true;
    }
    if (variant.canConvert<QColor>()) {
        color = variant.value<QColor>();
        return true;
    }
    return false;
}

const char* const MATRIX_KEYS[4][4] = {{"r0c0", "r1c0", "r2c0", "r3c0"},
                                       {"r0c1", "r1c1", "r2c1", "r3c1"},
                                       {"r0c2", "r1c2", "r2c2", "r3c2"},
                                       {"r0c3", "r1c3", "r2c3", "r3c3"}};

} // namespace variantconversions

glm::vec2 vec2FromVariantChecked(const QVariant& variant, bool& valid) {
    valid = false;
    glm::vec2 result(0.0f);
    if (variant.canConvert<float>()) {
        result = glm::vec2(variant.toFloat());
        valid = true;
    } else if (variant.canConvert<QVector2D>()) {
        QVector2D vector = variant.value<QVector2D>();
        result = glm::vec2(vector.x(), vector.y());
        valid = true;
    } else {
        const QVariantMap map = variant.toMap();
        const QVariant x = variantconversions::firstOf(map, {"x", "u"});
        const QVariant y = variantconversions::firstOf(map, {"y", "v"});
        if (x.isValid() && y.isValid()) {
            result.x = x.toFloat(&valid);
            if (valid) {
                result.y = y.toFloat(&valid);
            }
        }
    }
    return result;
}

glm::vec2 vec2FromVariant(const QVariant& variant) {
    bool valid;
    return vec2FromVariantChecked(variant, valid);
}

glm::vec3 vec3FromVariantChecked(const QVariant& variant, bool& valid) {
    valid = false;
    glm::vec3 result(0.0f);
    if (variantconversions::invalidOrNull(variant)) {
        return result;
    }
    if (variant.canConvert<float>()) {
        result = glm::vec3(variant.toFloat());
        valid = true;
        return result;
    }
    if (variant.canConvert<QVector3D>()) {
        QVector3D vector = variant.value<QVector3D>();
        valid = true;
        return glm::vec3(vector.x(), vector.y(), vector.z());
    }
    QColor color;
    if (variantconversions::colorFromVariant(variant, color)) {
        if (color.isValid()) {
            result = glm::vec3(color.red(), color.green(), color.blue());
            valid = true;
        }
        return result;
    }
    const QVariantMap map = variant.toMap();
    const QVariant x = variantconversions::firstOf(map, {"x", "r", "red"});
    const QVariant y = variantconversions::firstOf(map, {"y", "g", "green"});
    const QVariant z = variantconversions::firstOf(map, {"z", "b", "blue"});
    if (x.canConvert<float>() && y.canConvert<float>() && z.canConvert<float>()) {
        result = glm::vec3(x.toFloat(), y.toFloat(), z.toFloat());
        valid = true;
    }
    return result;
}

glm::vec3 vec3FromVariant(const QVariant& variant) {
    bool valid;
    return vec3FromVariantChecked(variant, valid);
}

glm::vec4 vec4FromVariantChecked(const QVariant& variant, bool& valid) {
    valid = false;
    glm::vec4 result(0.0f);
    if (variantconversions::invalidOrNull(variant)) {
        return result;
    }
    if (variant.canConvert<float>()) {
        valid = true;
        return glm::vec4(variant.toFloat());
    }
    if (variant.canConvert<QVector4D>()) {
        QVector4D vector = variant.value<QVector4D>();
        valid = true;
        return glm::vec4(vector.x(), vector.y(), vector.z(), vector.w());
    }
    const QVariantMap map = variant.toMap();
    const QVariant x = map.value("x"), y = map.value("y"), z = map.value("z"), w = map.value("w");
    if (x.canConvert<float>() && y.canConvert<float>() && z.canConvert<float>() && w.canConvert<float>()) {
        result = glm::vec4(x.toFloat(), y.toFloat(), z.toFloat(), w.toFloat());
        valid = true;
    }
    return result;
}

glm::vec4 vec4FromVariant(const QVariant& variant) {
    bool valid;
    return vec4FromVariantChecked(variant, valid);
}

glm::quat quatFromVariantChecked(const QVariant& variant, bool& valid) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    if (variant.canConvert<QQuaternion>()) {
        QQuaternion q = variant.value<QQuaternion>();
        valid = true;
        const float x = q.x(), y = q.y(), z = q.z(), w = q.scalar();
        const float length = std::sqrt(x * x + y * y + z * z + w * w);
        if (length > 1.1920929e-7f) {
            return glm::quat(w / length, x / length, y / length, z / length);
        }
        return identity;
    }
    const QVariantMap map = variant.toMap();
    glm::quat result;
    const char* const keys[] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) {
        result[i] = map.value(keys[i]).toFloat(&valid);
        if (!valid) {
            return identity;
        }
    }
    return result;
}

glm::quat quatFromVariant(const QVariant& variant) {
    bool valid;
    return quatFromVariantChecked(variant, valid);
}

glm::u8vec3 u8vec3ColorFromVariantChecked(const QVariant& variant, bool& valid) {
    valid = false;
    glm::u8vec3 result(0);
    if (variantconversions::invalidOrNull(variant)) {
        return result;
    }
    if (variant.canConvert<unsigned int>()) {
        result = glm::u8vec3(variantconversions::lowByteOfTruncated(float(variant.toUInt())));
        valid = true;
        return result;
    }
    if (variant.canConvert<QVector3D>()) {
        QVector3D vector = variant.value<QVector3D>();
        valid = true;
        return glm::u8vec3(variantconversions::lowByteOfTruncated(vector.x()),
                           variantconversions::lowByteOfTruncated(vector.y()),
                           variantconversions::lowByteOfTruncated(vector.z()));
    }
    QColor color;
    if (variantconversions::colorFromVariant(variant, color)) {
        if (color.isValid()) {
            result = glm::u8vec3(color.red(), color.green(), color.blue());
            valid = true;
        }
        return result;
    }
    const QVariantMap map = variant.toMap();
    const QVariant r = variantconversions::firstOf(map, {"x", "r", "red"});
    const QVariant g = variantconversions::firstOf(map, {"y", "g", "green"});
    const QVariant b = variantconversions::firstOf(map, {"z", "b", "blue"});
    if (r.canConvert<unsigned int>() && g.canConvert<unsigned int>() && b.canConvert<unsigned int>()) {
        result = glm::u8vec3(r.toUInt() & 0xff, g.toUInt() & 0xff, b.toUInt() & 0xff);
        valid = true;
    }
    return result;
}

glm::u8vec3 u8vec3ColorFromVariant(const QVariant& variant) {
    bool valid;
    return u8vec3ColorFromVariantChecked(variant, valid);
}

glm::mat4 mat4FromVariantChecked(const QVariant& variant, bool& valid) {
    valid = false;
    glm::mat4 result(1.0f);
    if (variantconversions::invalidOrNull(variant)) {
        return result;
    }
    const QVariantMap map = variant.toMap();
    bool all = true;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            const QVariant value = map.value(variantconversions::MATRIX_KEYS[column][row]);
            if (value.canConvert<float>()) {
                result[column][row] = value.toFloat();
            } else {
                all = false;
            }
        }
    }
    valid = all;
    return result;
}

glm::mat4 mat4FromVariant(const QVariant& variant) {
    bool valid;
    return mat4FromVariantChecked(variant, valid);
}

QRect qRectFromVariant(const QVariant& variant, bool& valid) {
    const QVariantMap map = variant.toMap();
    QRect rect;
    valid = false;
    int x = map.value("x").toInt(&valid);
    if (!valid) {
        return rect;
    }
    rect.setX(x);
    int y = map.value("y").toInt(&valid);
    if (!valid) {
        return rect;
    }
    rect.setY(y);
    int width = map.value("width").toInt(&valid);
    if (!valid) {
        return rect;
    }
    rect.setWidth(width);
    int height = map.value("height").toInt(&valid);
    if (!valid) {
        return rect;
    }
    rect.setHeight(height);
    return rect;
}

QVariant vec2ToVariant(const glm::vec2& vector) {
    if (std::isnan(vector.x) || std::isnan(vector.y)) {
        return QVariant();
    }
    return QVariantMap{{"x", vector.x}, {"y", vector.y}};
}

QVariant vec3ToVariant(const glm::vec3& vector) {
    if (std::isnan(vector.x) || std::isnan(vector.y) || std::isnan(vector.z)) {
        return QVariant();
    }
    return vec3ToVariantMap(vector);
}

QVariant quatToVariant(const glm::quat& quaternion) {
    if (std::isnan(quaternion.x) || std::isnan(quaternion.y) || std::isnan(quaternion.z)) {
        return QVariant();
    }
    return quatToVariantMap(quaternion);
}

QVariant u8vec3ColorToVariant(const glm::u8vec3& color) {
    return QVariantMap{{"red", int(color.r)}, {"green", int(color.g)}, {"blue", int(color.b)}};
}

QVariant rectToVariant(const QRectF& rect) {
    return QVariantMap{{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

QVariant qRectToVariant(const QRect& rect) {
    return QVariantMap{{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

glm::vec3 vec3FromVariantMap(const QVariant& variant) {
    const QVariantMap map = variant.toMap();
    if (!map.contains("x") || !map.contains("y") || !map.contains("z")) {
        return glm::vec3(0.0f);
    }
    return glm::vec3(map["x"].toFloat(), map["y"].toFloat(), map["z"].toFloat());
}

glm::quat quatFromVariantMap(const QVariant& variant) {
    const QVariantMap map = variant.toMap();
    if (!map.contains("w") || !map.contains("x") || !map.contains("y") || !map.contains("z")) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::quat(map["w"].toFloat(), map["x"].toFloat(), map["y"].toFloat(), map["z"].toFloat());
}

glm::mat4 mat4FromVariantMap(const QVariant& variant) {
    const QVariantMap map = variant.toMap();
    glm::mat4 result(1.0f);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (!map.contains(variantconversions::MATRIX_KEYS[column][row])) {
                return glm::mat4(1.0f);
            }
            result[column][row] = map[variantconversions::MATRIX_KEYS[column][row]].toFloat();
        }
    }
    return result;
}

QVariantMap vec3ToVariantMap(const glm::vec3& vector) {
    return QVariantMap{{"x", vector.x}, {"y", vector.y}, {"z", vector.z}};
}

QVariantMap quatToVariantMap(const glm::quat& quaternion) {
    return QVariantMap{{"x", quaternion.x}, {"y", quaternion.y}, {"z", quaternion.z}, {"w", quaternion.w}};
}

QVariantMap texturesJsonToVariantMap(const QString& textures, const QVariantMap& defaults) {
    if (textures.isEmpty()) {
        return defaults;
    }
    QString json = textures;
    if (json[0] != QLatin1Char('{')) {
        // The older form: name:"url" entries separated by a comma and a line feed.
        json.replace(QLatin1String(":\""), QLatin1String("\":\""));
        json.replace(QLatin1String(",\n"), QLatin1String(",\""));
        json = QLatin1String("{\"") + json + QLatin1Char('}');
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "Could not evaluate textures property value:" << json;
        return defaults;
    }
    QVariantMap result = defaults;
    const QVariantMap members = document.object().toVariantMap();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QVariant& value = it.value();
        if (value.canConvert<QUrl>()) {
            result[it.key()] = value.toUrl();
        } else if (value.canConvert<QString>()) {
            result[it.key()] = QUrl(value.toString(), QUrl::TolerantMode);
        } else {
            result[it.key()] = value;
        }
    }
    return result;
}

QString uuidStringWithoutCurlyBraces(const QUuid& uuid) {
    const QString text = uuid.toString();
    return text.mid(1, text.size() - 2);
}
