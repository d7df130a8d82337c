#include "Sampler.h"

#include <cstring>

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include "VariantConversions.h"

namespace gpu {

bool Sampler::operator==(const Sampler& other) const {
    return _desc._borderColor == other._desc._borderColor && _desc._maxAnisotropy == other._desc._maxAnisotropy &&
           _desc._filter == other._desc._filter && _desc._comparisonFunc == other._desc._comparisonFunc &&
           _desc._wrapModeU == other._desc._wrapModeU && _desc._wrapModeV == other._desc._wrapModeV &&
           _desc._wrapModeW == other._desc._wrapModeW && _desc._mipOffset == other._desc._mipOffset &&
           _desc._minMip == other._desc._minMip && _desc._maxMip == other._desc._maxMip;
}

namespace {

bool stringValue(const QJsonObject& object, const char* key, QString& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        return false;
    }
    out = value.toString();
    return true;
}

uint8_t filterFromJson(const QJsonObject& description) {
    QString word;
    if (stringValue(description, "filter", word)) {
        if (word == QLatin1String("point")) {
            return Sampler::FILTER_MIN_MAG_POINT;
        }
        if (word == QLatin1String("linear")) {
            return Sampler::FILTER_MIN_MAG_LINEAR;
        }
        return Sampler::FILTER_MIN_MAG_MIP_LINEAR;
    }
    QString minFilter;
    QString magFilter;
    if (!stringValue(description, "minFilter", minFilter) || !stringValue(description, "magFilter", magFilter)) {
        return Sampler::FILTER_MIN_MAG_MIP_LINEAR;
    }
    if (magFilter == QLatin1String("point")) {
        if (minFilter == QLatin1String("point")) {
            return Sampler::FILTER_MIN_MAG_POINT;
        }
        if (minFilter == QLatin1String("linear")) {
            return Sampler::FILTER_MIN_LINEAR_MAG_POINT;
        }
        if (minFilter == QLatin1String("mipmapPoint")) {
            return Sampler::FILTER_MIN_MAG_MIP_POINT;
        }
        if (minFilter == QLatin1String("mipmapLinear")) {
            return Sampler::FILTER_MIN_MAG_POINT_MIP_LINEAR;
        }
        if (minFilter == QLatin1String("linearMipmapPoint")) {
            return Sampler::FILTER_MIN_LINEAR_MAG_MIP_POINT;
        }
        if (minFilter == QLatin1String("linearMipmapLinear")) {
            return Sampler::FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR;
        }
    } else if (magFilter == QLatin1String("linear")) {
        if (minFilter == QLatin1String("point")) {
            return Sampler::FILTER_MIN_POINT_MAG_LINEAR;
        }
        if (minFilter == QLatin1String("linear")) {
            return Sampler::FILTER_MIN_MAG_LINEAR;
        }
        if (minFilter == QLatin1String("mipmapPoint")) {
            return Sampler::FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT;
        }
        if (minFilter == QLatin1String("mipmapLinear")) {
            return Sampler::FILTER_MIN_POINT_MAG_MIP_LINEAR;
        }
        if (minFilter == QLatin1String("linearMipmapPoint")) {
            return Sampler::FILTER_MIN_MAG_LINEAR_MIP_POINT;
        }
    }
    return Sampler::FILTER_MIN_MAG_MIP_LINEAR;
}

uint8_t wrapFromWord(const QString& word) {
    if (word == QLatin1String("mirror")) {
        return Sampler::WRAP_MIRROR;
    }
    if (word == QLatin1String("clamp")) {
        return Sampler::WRAP_CLAMP;
    }
    if (word == QLatin1String("border")) {
        return Sampler::WRAP_BORDER;
    }
    if (word == QLatin1String("mirrorOnce")) {
        return Sampler::WRAP_MIRROR_ONCE;
    }
    return Sampler::WRAP_REPEAT;
}

} // namespace

Sampler parseSamplerDescription(const QJsonObject& description) {
    Sampler::Desc desc;
    desc._filter = filterFromJson(description);
    QString word;
    if (stringValue(description, "wrap", word)) {
        desc._wrapModeU = desc._wrapModeV = wrapFromWord(word);
    } else {
        desc._wrapModeU = stringValue(description, "wrapS", word) ? wrapFromWord(word) : uint8_t(Sampler::WRAP_REPEAT);
        desc._wrapModeV = stringValue(description, "wrapT", word) ? wrapFromWord(word) : uint8_t(Sampler::WRAP_REPEAT);
    }
    if (description.contains(QLatin1String("borderColor"))) {
        desc._borderColor = vec4FromVariant(description.value(QLatin1String("borderColor")).toVariant());
    }
    return Sampler(desc);
}

} // namespace gpu
