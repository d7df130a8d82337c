// The script face of animations and their frames.

#include "AnimationObject.h"

#include "RegisteredMetaTypes.h"
#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptValue.h"
#include "ScriptValueUtils.h"
#include "Scriptable.h"

namespace {

// A script value as T: the engine's typed conversion (which also sees the inner object a
// prototype's property is read on), else its variant converted; T() when it holds no T.
template <typename T>
T valueAs(const ScriptValue& value) {
    const int id = qMetaTypeId<T>();
    ScriptEnginePointer engine = value.engine();
    QVariant variant = engine ? engine->convert(value, id) : QVariant();
    if (variant.userType() == id) {
        return variant.value<T>();
    }
    variant = value.toVariant();
    if (variant.isValid() && (variant.userType() == id || variant.convert(id))) {
        return variant.value<T>();
    }
    return T();
}

// The this object of the script call in progress as T; T() outside a script call.
template <typename T>
T thisValue() {
    ScriptContext* context = Scriptable::context();
    return context ? valueAs<T>(context->thisObject()) : T();
}

ScriptValue framesToScriptValue(ScriptEngine* engine, const QVector<ZBMAnimationFrame>& frames) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < frames.size(); ++i) {
        array.setProperty((quint32)i, engine->newVariant(QVariant::fromValue(frames[i])));
    }
    return array;
}

bool framesFromScriptValue(const ScriptValue& array, QVector<ZBMAnimationFrame>& frames) {
    // Real arrays only, and bounded: a script's {length: 4e9} cannot make this loop.
    const qint64 length = std::max<qint64>(0, scriptListLength(array));
    for (qint64 i = 0; i < length; ++i) {
        frames.append(valueAs<ZBMAnimationFrame>(array.property((quint32)i)));
    }
    return true;
}

} // namespace

QStringList AnimationObject::getJointNames() const {
    const AnimationPointer animation = thisValue<AnimationPointer>();
    return animation ? animation->getJointNames() : QStringList();
}

QVector<ZBMAnimationFrame> AnimationObject::getFrames() const {
    const AnimationPointer animation = thisValue<AnimationPointer>();
    return animation ? animation->getFrames() : QVector<ZBMAnimationFrame>();
}

QVector<glm::quat> AnimationFrameObject::getRotations() const {
    return thisValue<ZBMAnimationFrame>().rotations;
}

void registerAnimationFrameListType(ScriptEngine* engine) {
    qRegisterMetaType<ZBMAnimationFrame>("ZBMAnimationFrame");
    scriptRegisterMetaType<QVector<ZBMAnimationFrame>, framesToScriptValue, framesFromScriptValue>(
        engine, "QVector<ZBMAnimationFrame>");
}

void registerAnimationPrototypes(ScriptEngine* engine) {
    const int frameType = qRegisterMetaType<ZBMAnimationFrame>("ZBMAnimationFrame");
    const int animationType = qRegisterMetaType<AnimationPointer>("AnimationPointer");
    engine->setDefaultPrototype(frameType,
                                engine->newQObject(new AnimationFrameObject(), ScriptEngine::ScriptOwnership));
    engine->setDefaultPrototype(animationType,
                                engine->newQObject(new AnimationObject(), ScriptEngine::ScriptOwnership));
}
