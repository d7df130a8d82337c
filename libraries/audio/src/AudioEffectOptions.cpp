#include "AudioEffectOptions.h"

namespace {

// The property names, made once, are the keys read from a script's object.
#define AUDIO_EFFECT_OPTIONS_KEY(name, setter, fallback) QStringLiteral(#name),
const QString KEYS[] = {AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_KEY)};
#undef AUDIO_EFFECT_OPTIONS_KEY

const int audioEffectOptionsType = qRegisterMetaType<AudioEffectOptions>("AudioEffectOptions");

bool isNumber(const QVariant& value) {
    switch (int(value.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace

AudioEffectOptions::AudioEffectOptions(const QVariantMap& arguments) : QObject(nullptr) {
    assignFrom(arguments);
}

AudioEffectOptions::AudioEffectOptions(const AudioEffectOptions& other) : QObject(nullptr) {
    *this = other;
}

AudioEffectOptions& AudioEffectOptions::operator=(const AudioEffectOptions& other) {
#define AUDIO_EFFECT_OPTIONS_COPY(name, setter, fallback) _##name = other._##name;
    AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_COPY)
#undef AUDIO_EFFECT_OPTIONS_COPY
    return *this;
}

void AudioEffectOptions::assignFrom(const QVariantMap& arguments) {
    int index = 0;
#define AUDIO_EFFECT_OPTIONS_READ(name, setter, fallback)                                                              \
    {                                                                                                                  \
        const QVariant value = arguments.value(KEYS[index++]);                                                         \
        _##name = isNumber(value) ? value.toFloat() : fallback;                                                        \
    }
    AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_READ)
#undef AUDIO_EFFECT_OPTIONS_READ
}
