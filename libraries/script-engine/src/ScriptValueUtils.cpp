// Converters between the shared value types and script values.

#include "ScriptValueUtils.h"

#include <cmath>

#include <QtCore/QRect>
#include <QtCore/QSizeF>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>

#include <AACube.h>
#include <AddressManager.h>
#include <DebugDraw.h>
#include <PickRay.h>
#include <RegisteredMetaTypes.h>
#include <StencilMaskMode.h>

#include "v8/ScriptEngineV8.h"
#include "v8/ScriptValueV8Wrapper.h"

Q_DECLARE_METATYPE(AACube)
Q_DECLARE_METATYPE(QVector<float>)
Q_DECLARE_METATYPE(QVector<glm::vec2>)

namespace {

// Text that makes a shared prototype object: "defined", then one accessor per alias.
QString prototypeText(const QString& target, const QString& globalName, const QList<QPair<QString, QString>>& aliases) {
    QString text = target + " = Object.defineProperties({}, { defined: { value: true },";
    QStringList entries;
    for (const auto& alias : aliases) {
        entries << alias.first + ": { set: function(nv) { return this." + alias.second +
                       " = nv; }, get: function() { return this." + alias.second + "; } }";
    }
    Q_UNUSED(globalName);
    return text + entries.join(',') + "})";
}

const QList<QPair<QString, QString>>& vec2Aliases() {
    static const QList<QPair<QString, QString>> aliases{{"0", "x"}, {"1", "y"}, {"u", "x"}, {"v", "y"}};
    return aliases;
}

const QList<QPair<QString, QString>>& vec3Aliases() {
    static const QList<QPair<QString, QString>> aliases{{"0", "x"},   {"1", "y"},     {"2", "z"},
                                                        {"r", "x"},   {"g", "y"},     {"b", "z"},
                                                        {"red", "x"}, {"green", "y"}, {"blue", "z"}};
    return aliases;
}

const QList<QPair<QString, QString>>& colorAliases() {
    static const QList<QPair<QString, QString>> aliases{{"0", "red"}, {"1", "green"}, {"2", "blue"},
                                                        {"r", "red"}, {"g", "green"}, {"b", "blue"},
                                                        {"x", "red"}, {"y", "green"}, {"z", "blue"}};
    return aliases;
}

// The engine's shared prototype of that name, made on first use (and again after a script removed it).
ScriptValue sharedPrototype(ScriptEngine* engine, const QString& name, const QString& target,
                            const QList<QPair<QString, QString>>& aliases) {
    ScriptValue prototype = engine->globalObject().property(name);
    if (prototype.property(QStringLiteral("defined")).toBool()) {
        return prototype;
    }
    return engine->evaluate(prototypeText(target, name, aliases), QString());
}

float floatOf(const ScriptValue& value) {
    return value.toVariant().toFloat();
}

ScriptValue firstPresent(const ScriptValue& object, const char* a, const char* b, const char* c) {
    ScriptValue value = object.property(QString::fromLatin1(a));
    if (value.isValid()) {
        return value;
    }
    value = object.property(QString::fromLatin1(b));
    if (value.isValid()) {
        return value;
    }
    return object.property(QString::fromLatin1(c));
}

uint8_t clampToByte(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, value))));
}

ScriptValue wrapV8(ScriptEngineV8* engine, v8::Local<v8::Value> value) {
    return ScriptValue(new ScriptValueV8Wrapper(engine, V8ScriptValue(engine, value)));
}

} // namespace

qint64 scriptListLength(const ScriptValue& array) {
    if (!array.isArray()) {
        return -1;
    }
    const double length = array.property(QStringLiteral("length")).toInteger();
    if (length < 0 || length > MAX_SCRIPT_LIST_LENGTH) {
        qCWarning(scriptengine) << "Script list of" << length << "elements is too long";
        return -1;
    }
    return static_cast<qint64>(length);
}

// ---- vectors

ScriptValue vec2ToScriptValue(ScriptEngine* engine, const glm::vec2& vec2) {
    ScriptValue prototype = sharedPrototype(engine, "__zorb_vec2__", "__zorb_vec2__", vec2Aliases());
    ScriptValue value = engine->newObject();
    value.setProperty("x", engine->newValue(double(vec2.x)));
    value.setProperty("y", engine->newValue(double(vec2.y)));
    value.setPrototype(prototype);
    return value;
}

bool vec2FromScriptValue(const ScriptValue& object, glm::vec2& vec2) {
    if (object.isNumber()) {
        vec2 = glm::vec2(floatOf(object));
    } else if (object.isArray()) {
        const QVariantList list = object.toVariant().toList();
        if (list.size() == 2) {
            vec2 = glm::vec2(list[0].toFloat(), list[1].toFloat());
        }
    } else {
        ScriptValue x = object.property("x");
        ScriptValue y = object.property("y");
        vec2.x = floatOf(x.isValid() ? x : object.property("u"));
        vec2.y = floatOf(y.isValid() ? y : object.property("v"));
    }
    return true;
}

ScriptValue vec3ToScriptValue(ScriptEngine* engine, const glm::vec3& vec3) {
    auto* v8Engine = dynamic_cast<ScriptEngineV8*>(engine);
    if (!v8Engine) {
        return ScriptValue();
    }
    // The type that crosses most often: one entry into the engine, native lookups only.
    V8EngineScope scope(v8Engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::String> name = v8String(isolate, QStringLiteral("__zorb_vec3__"));
    auto usable = [&](v8::Local<v8::Value> candidate) {
        v8::Local<v8::Value> defined;
        return candidate->IsObject() &&
               candidate.As<v8::Object>()
                   ->Get(context, v8String(isolate, QStringLiteral("defined")))
                   .ToLocal(&defined) &&
               defined->BooleanValue(isolate);
    };
    v8::Local<v8::Value> prototype;
    if (!context->Global()->Get(context, name).ToLocal(&prototype) || !usable(prototype)) {
        v8::ScriptOrigin origin(isolate, v8String(isolate, QStringLiteral("Vec3prototype")));
        v8::ScriptCompiler::Source source(
            v8String(isolate, prototypeText("globalThis.__zorb_vec3__", "__zorb_vec3__", vec3Aliases())), origin);
        v8::Local<v8::Script> script;
        v8::Local<v8::Value> ignored;
        if (v8::ScriptCompiler::Compile(context, &source).ToLocal(&script)) {
            // A prototype that fails to build leaves plain objects: the look-up below sees to it.
            if (!script->Run(context).ToLocal(&ignored)) {
                ignored = v8::Undefined(isolate);
            }
        }
        tryCatch.Reset();
        if (!context->Global()->Get(context, name).ToLocal(&prototype)) {
            prototype = v8::Undefined(isolate);
        }
        qDebug() << "vec3ToScriptValue: creating prototype";
    }
    v8::Local<v8::Object> result = v8::Object::New(isolate);
    result->Set(context, v8String(isolate, QStringLiteral("x")), v8::Number::New(isolate, vec3.x)).Check();
    result->Set(context, v8String(isolate, QStringLiteral("y")), v8::Number::New(isolate, vec3.y)).Check();
    result->Set(context, v8String(isolate, QStringLiteral("z")), v8::Number::New(isolate, vec3.z)).Check();
    if (prototype->IsObject()) {
        static_cast<void>(result->SetPrototype(context, prototype).FromMaybe(false));
    }
    return wrapV8(v8Engine, result);
}

bool vec3FromScriptValue(const ScriptValue& object, glm::vec3& vec3) {
    ScriptValueV8Wrapper* wrapper = ScriptValueV8Wrapper::unwrap(object);
    if (!wrapper) {
        return false;
    }
    ScriptEngineV8* engine = wrapper->engineV8();
    V8EngineScope scope(engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Value> value = wrapper->toV8Value().constGet();
    v8::TryCatch tryCatch(isolate);
    glm::vec3 result;
    if (value->IsNumber()) {
        result = glm::vec3(static_cast<float>(value.As<v8::Number>()->Value()));
    } else if (value->IsString()) {
        QColor color(v8ToQString(isolate, value));
        if (!color.isValid()) {
            return false;
        }
        result = glm::vec3(color.red(), color.green(), color.blue());
    } else if (value->IsArray()) {
        v8::Local<v8::Array> array = value.As<v8::Array>();
        if (array->Length() != 3) {
            return false;
        }
        for (uint32_t i = 0; i < 3; ++i) {
            v8::Local<v8::Value> element;
            if (!array->Get(context, i).ToLocal(&element) || element->IsNullOrUndefined()) {
                return false;
            }
            v8::Maybe<double> number = element->NumberValue(context);
            if (number.IsNothing()) {
                return false;
            }
            result[static_cast<int>(i)] = static_cast<float>(number.FromJust());
        }
    } else if (value->IsObject()) {
        static const char* const names[3][3] = {{"x", "r", "red"}, {"y", "g", "green"}, {"z", "b", "blue"}};
        v8::Local<v8::Object> source = value.As<v8::Object>();
        for (int component = 0; component < 3; ++component) {
            v8::Local<v8::Value> read = v8::Undefined(isolate);
            for (const char* name : names[component]) {
                if (!source->Get(context, v8String(isolate, QString::fromLatin1(name))).ToLocal(&read)) {
                    read = v8::Undefined(isolate);
                    tryCatch.Reset();
                }
                if (!read->IsNullOrUndefined()) {
                    break;
                }
            }
            v8::Maybe<double> number = read->NumberValue(context);
            if (number.IsNothing()) {
                tryCatch.Reset();
            }
            result[component] = static_cast<float>(number.FromMaybe(0.0));
        }
    } else {
        return false;
    }
    // A missing or non-numeric component must not reach positions and physics as NaN.
    if (std::isnan(result.x) || std::isnan(result.y) || std::isnan(result.z)) {
        return false;
    }
    vec3 = result;
    return true;
}

ScriptValue vec3ColorToScriptValue(ScriptEngine* engine, const glm::vec3& vec3) {
    ScriptValue prototype =
        sharedPrototype(engine, "__zorb_vec3_color__", "globalThis.__zorb_vec3_color__", colorAliases());
    ScriptValue value = engine->newObject();
    value.setProperty("red", engine->newValue(double(vec3.x)));
    value.setProperty("green", engine->newValue(double(vec3.y)));
    value.setProperty("blue", engine->newValue(double(vec3.z)));
    value.setPrototype(prototype);
    return value;
}

ScriptValue u8vec3ToScriptValue(ScriptEngine* engine, const glm::u8vec3& vec3) {
    ScriptValue prototype = sharedPrototype(engine, "__zorb_u8vec3__", "__zorb_u8vec3__", vec3Aliases());
    ScriptValue value = engine->newObject();
    value.setProperty("x", engine->newValue(int(vec3.x)));
    value.setProperty("y", engine->newValue(int(vec3.y)));
    value.setProperty("z", engine->newValue(int(vec3.z)));
    value.setPrototype(prototype);
    return value;
}

ScriptValue u8vec3ColorToScriptValue(ScriptEngine* engine, const glm::u8vec3& vec3) {
    ScriptValue prototype = sharedPrototype(engine, "__zorb_u8vec3_color__", "__zorb_u8vec3_color__", colorAliases());
    ScriptValue value = engine->newObject();
    value.setProperty("red", engine->newValue(int(vec3.x)));
    value.setProperty("green", engine->newValue(int(vec3.y)));
    value.setProperty("blue", engine->newValue(int(vec3.z)));
    value.setPrototype(prototype);
    return value;
}

bool u8vec3FromScriptValue(const ScriptValue& object, glm::u8vec3& vec3) {
    // Components outside 0..255 are clamped: 256 is 255, not 0.
    if (object.isNumber()) {
        vec3 = glm::u8vec3(clampToByte(object.toNumber()));
    } else if (object.isString()) {
        QColor color(object.toString());
        if (color.isValid()) {
            vec3 = glm::u8vec3(color.red(), color.green(), color.blue());
        }
    } else if (object.isArray()) {
        const QVariantList list = object.toVariant().toList();
        if (list.size() == 3) {
            vec3 = glm::u8vec3(clampToByte(list[0].toDouble()), clampToByte(list[1].toDouble()),
                               clampToByte(list[2].toDouble()));
        }
    } else {
        vec3.x = clampToByte(firstPresent(object, "x", "r", "red").toVariant().toDouble());
        vec3.y = clampToByte(firstPresent(object, "y", "g", "green").toVariant().toDouble());
        vec3.z = clampToByte(firstPresent(object, "z", "b", "blue").toVariant().toDouble());
    }
    return true;
}

ScriptValue vec4toScriptValue(ScriptEngine* engine, const glm::vec4& vec4) {
    ScriptValue value = engine->newObject();
    value.setProperty("x", engine->newValue(double(vec4.x)));
    value.setProperty("y", engine->newValue(double(vec4.y)));
    value.setProperty("z", engine->newValue(double(vec4.z)));
    value.setProperty("w", engine->newValue(double(vec4.w)));
    return value;
}

bool vec4FromScriptValue(const ScriptValue& object, glm::vec4& vec4) {
    vec4 = glm::vec4(floatOf(object.property("x")), floatOf(object.property("y")), floatOf(object.property("z")),
                     floatOf(object.property("w")));
    return true;
}

namespace {

// "r0c0", "r1c0", ... column by column: element R of column C is named rRcC.
const char* const MAT4_NAMES[16] = {"r0c0", "r1c0", "r2c0", "r3c0", "r0c1", "r1c1", "r2c1", "r3c1",
                                    "r0c2", "r1c2", "r2c2", "r3c2", "r0c3", "r1c3", "r2c3", "r3c3"};

v8::Local<v8::String> internalized(v8::Isolate* isolate, const char* name) {
    return v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(name), v8::NewStringType::kInternalized)
        .ToLocalChecked();
}

v8::Local<v8::String> mat4Name(v8::Isolate* isolate, int index) {
    return internalized(isolate, MAT4_NAMES[index]);
}

// A member read the way its variant gives a float: numbers, booleans and numeric text; 0 otherwise.
float mat4Element(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value->IsNumber()) {
        return static_cast<float>(value.As<v8::Number>()->Value());
    }
    if (value->IsBoolean()) {
        return value->BooleanValue(isolate) ? 1.0f : 0.0f;
    }
    if (value->IsString()) {
        return v8ToQString(isolate, value).toFloat();
    }
    return 0.0f;
}

} // namespace

// Quaternions cross as often as vectors: one entry into the engine each way.
ScriptValue quatToScriptValue(ScriptEngine* engine, const glm::quat& quat) {
    auto* v8Engine = dynamic_cast<ScriptEngineV8*>(engine);
    if (!v8Engine) {
        return ScriptValue();
    }
    V8EngineScope scope(v8Engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Object> object = v8::Object::New(isolate);
    if (!(std::isnan(quat.x) || std::isnan(quat.y) || std::isnan(quat.z) || std::isnan(quat.w))) {
        object->Set(context, internalized(isolate, "x"), v8::Number::New(isolate, quat.x)).Check();
        object->Set(context, internalized(isolate, "y"), v8::Number::New(isolate, quat.y)).Check();
        object->Set(context, internalized(isolate, "z"), v8::Number::New(isolate, quat.z)).Check();
        object->Set(context, internalized(isolate, "w"), v8::Number::New(isolate, quat.w)).Check();
    }
    return wrapV8(v8Engine, object);
}

bool quatFromScriptValue(const ScriptValue& object, glm::quat& quat) {
    ScriptValueV8Wrapper* wrapper = ScriptValueV8Wrapper::unwrap(object);
    if (!wrapper) {
        return false;
    }
    V8EngineScope scope(wrapper->engineV8());
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Value> value = wrapper->toV8Value().constGet();
    if (!value->IsObject()) {
        return false;
    }
    v8::TryCatch tryCatch(isolate);
    float components[4];
    const char* const names[4] = {"x", "y", "z", "w"};
    for (int i = 0; i < 4; ++i) {
        v8::Local<v8::Value> member;
        // A missing component fails the conversion; null counts as 0.
        if (!value.As<v8::Object>()->Get(context, internalized(isolate, names[i])).ToLocal(&member) ||
            member->IsUndefined()) {
            return false;
        }
        components[i] = mat4Element(isolate, member);
    }
    const glm::quat result(components[3], components[0], components[1], components[2]);
    const float length =
        std::sqrt((result.x * result.x + result.y * result.y) + (result.z * result.z + result.w * result.w));
    if (length > std::numeric_limits<float>::epsilon()) {
        quat = result / length;
    } else {
        quat = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return true;
}

// Matrices cross often and have 16 members: one entry into the engine each way, not 16.
ScriptValue mat4toScriptValue(ScriptEngine* engine, const glm::mat4& mat4) {
    auto* v8Engine = dynamic_cast<ScriptEngineV8*>(engine);
    if (!v8Engine) {
        return ScriptValue();
    }
    V8EngineScope scope(v8Engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Object> object = v8::Object::New(isolate);
    for (int i = 0; i < 16; ++i) {
        object->Set(context, mat4Name(isolate, i), v8::Number::New(isolate, mat4[i / 4][i % 4])).Check();
    }
    return wrapV8(v8Engine, object);
}

bool mat4FromScriptValue(const ScriptValue& object, glm::mat4& mat4) {
    ScriptValueV8Wrapper* wrapper = ScriptValueV8Wrapper::unwrap(object);
    if (!wrapper) {
        mat4 = glm::mat4(0.0f);
        return true;
    }
    V8EngineScope scope(wrapper->engineV8());
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Value> value = wrapper->toV8Value().constGet();
    v8::TryCatch tryCatch(isolate);
    for (int i = 0; i < 16; ++i) {
        v8::Local<v8::Value> member;
        if (!value->IsObject() || !value.As<v8::Object>()->Get(context, mat4Name(isolate, i)).ToLocal(&member)) {
            tryCatch.Reset();
            member = v8::Undefined(isolate);
        }
        mat4[i / 4][i % 4] = mat4Element(isolate, member);
    }
    return true;
}

ScriptValue qColorToScriptValue(ScriptEngine* engine, const QColor& color) {
    ScriptValue value = engine->newObject();
    value.setProperty("red", engine->newValue(color.red()));
    value.setProperty("green", engine->newValue(color.green()));
    value.setProperty("blue", engine->newValue(color.blue()));
    value.setProperty("alpha", engine->newValue(color.alpha()));
    return value;
}

bool qColorFromScriptValue(const ScriptValue& object, QColor& color) {
    if (object.isNumber()) {
        const quint32 rgb = object.toUInt32();
        color.setRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    } else if (object.isString()) {
        color.setNamedColor(object.toString());
    } else {
        ScriptValue alpha = object.property("alpha");
        color.setRgb(object.property("red").toInt32(), object.property("green").toInt32(),
                     object.property("blue").toInt32(), alpha.isNumber() ? alpha.toInt32() : 255);
    }
    return true;
}

// ---- identifiers, URLs, bytes

ScriptValue quuidToScriptValue(ScriptEngine* engine, const QUuid& uuid) {
    if (uuid.isNull()) {
        return engine->nullValue();
    }
    return engine->newValue(uuid.toString());
}

bool quuidFromScriptValue(const ScriptValue& object, QUuid& uuid) {
    if (object.isNull()) {
        uuid = QUuid();
        return true;
    }
    uuid = QUuid(object.toVariant().toString());
    return true;
}

ScriptValue qURLToScriptValue(ScriptEngine* engine, const QUrl& url) {
    return engine->newValue(url.toString());
}

bool qURLFromScriptValue(const ScriptValue& object, QUrl& url) {
    url = QUrl(object.toString());
    return true;
}

ScriptValue byteArrayToScriptValue(ScriptEngine* engine, const QByteArray& bytes) {
    return engine->newArrayBuffer(bytes);
}

bool byteArrayFromScriptValue(const ScriptValue& object, QByteArray& bytes) {
    ScriptValueV8Wrapper* wrapper = ScriptValueV8Wrapper::unwrap(object);
    if (!wrapper) {
        return false;
    }
    V8EngineScope scope(wrapper->engineV8());
    v8::Local<v8::Value> value = wrapper->toV8Value().constGet();
    if (!value->IsArrayBuffer()) {
        return false;
    }
    std::shared_ptr<v8::BackingStore> store = value.As<v8::ArrayBuffer>()->GetBackingStore();
    bytes = QByteArray(static_cast<const char*>(store->Data()), static_cast<int>(store->ByteLength()));
    return true;
}

// ---- lists

ScriptValue qVectorVec3ToScriptValue(ScriptEngine* engine, const QVector<glm::vec3>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), vec3ToScriptValue(engine, vector[i]));
    }
    return array;
}

bool qVectorVec3FromScriptValue(const ScriptValue& array, QVector<glm::vec3>& vector) {
    const qint64 length = scriptListLength(array);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        glm::vec3 element(0.0f);
        if (!vec3FromScriptValue(array.property(quint32(i)), element)) {
            element = glm::vec3(0.0f);
        }
        vector.append(element);
    }
    return true;
}

ScriptValue lineSegmentsToScriptValue(ScriptEngine* engine, const QVector<QPair<glm::vec3, glm::vec3>>& lines) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < lines.size(); ++i) {
        ScriptValue pair = engine->newArray();
        pair.setProperty(0u, vec3ToScriptValue(engine, lines[i].first));
        pair.setProperty(1u, vec3ToScriptValue(engine, lines[i].second));
        array.setProperty(quint32(i), pair);
    }
    return array;
}

bool lineSegmentsFromScriptValue(const ScriptValue& array, QVector<QPair<glm::vec3, glm::vec3>>& lines) {
    const qint64 length = scriptListLength(array);
    if (length < 0) {
        return false;
    }
    // A malformed pair fails the whole list: drawing half of what a script asked for hides its mistake.
    for (qint64 i = 0; i < length; ++i) {
        const ScriptValue pair = array.property(quint32(i));
        QPair<glm::vec3, glm::vec3> line;
        if (scriptListLength(pair) != 2 || !vec3FromScriptValue(pair.property(0u), line.first) ||
            !vec3FromScriptValue(pair.property(1u), line.second)) {
            lines.clear();
            return false;
        }
        lines.append(line);
    }
    return true;
}

QVector<glm::vec3> qVectorVec3FromScriptValue(const ScriptValue& array) {
    QVector<glm::vec3> vector;
    qVectorVec3FromScriptValue(array, vector);
    return vector;
}

ScriptValue qVectorQuatToScriptValue(ScriptEngine* engine, const QVector<glm::quat>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), quatToScriptValue(engine, vector[i]));
    }
    return array;
}

QVector<glm::quat> qVectorQuatFromScriptValue(const ScriptValue& array) {
    QVector<glm::quat> vector;
    const qint64 length = scriptListLength(array);
    for (qint64 i = 0; i < length; ++i) {
        glm::quat element(1.0f, 0.0f, 0.0f, 0.0f);
        if (!quatFromScriptValue(array.property(quint32(i)), element)) {
            element = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        }
        vector.append(element);
    }
    return vector;
}

ScriptValue qVectorBoolToScriptValue(ScriptEngine* engine, const QVector<bool>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), engine->newValue(vector[i]));
    }
    return array;
}

bool qVectorBoolFromScriptValue(const ScriptValue& array, QVector<bool>& vector) {
    const qint64 length = scriptListLength(array);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        vector.append(array.property(quint32(i)).toBool());
    }
    return true;
}

QVector<bool> qVectorBoolFromScriptValue(const ScriptValue& array) {
    QVector<bool> vector;
    qVectorBoolFromScriptValue(array, vector);
    return vector;
}

ScriptValue qVectorFloatToScriptValue(ScriptEngine* engine, const QVector<float>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), engine->newValue(double(vector[i])));
    }
    return array;
}

bool qVectorFloatFromScriptValue(const ScriptValue& array, QVector<float>& vector) {
    const qint64 length = scriptListLength(array);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        vector.append(floatOf(array.property(quint32(i))));
    }
    return true;
}

QVector<float> qVectorFloatFromScriptValue(const ScriptValue& array) {
    QVector<float> vector;
    const qint64 length = scriptListLength(array);
    for (qint64 i = 0; i < length; ++i) {
        ScriptValue element = array.property(quint32(i));
        if (element.isNumber()) {
            vector.append(static_cast<float>(element.toNumber()));
        }
    }
    return vector;
}

ScriptValue qVectorIntToScriptValue(ScriptEngine* engine, const QVector<uint32_t>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), engine->newValue(uint(vector[i])));
    }
    return array;
}

bool qVectorIntFromScriptValue(const ScriptValue& array, QVector<uint32_t>& vector) {
    const qint64 length = scriptListLength(array);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        vector.append(static_cast<uint32_t>(array.property(quint32(i)).toVariant().toInt()));
    }
    return true;
}

ScriptValue qVectorQUuidToScriptValue(ScriptEngine* engine, const QVector<QUuid>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), quuidToScriptValue(engine, vector[i]));
    }
    return array;
}

QVector<QUuid> qVectorQUuidFromScriptValue(const ScriptValue& array) {
    QVector<QUuid> vector;
    const qint64 length = scriptListLength(array);
    for (qint64 i = 0; i < length; ++i) {
        vector.append(QUuid(array.property(quint32(i)).toString()));
    }
    return vector;
}

ScriptValue qVectorQStringToScriptValue(ScriptEngine* engine, const QVector<QString>& vector) {
    ScriptValue array = engine->newArray();
    for (int i = 0; i < vector.size(); ++i) {
        array.setProperty(quint32(i), vector[i].isNull() ? engine->nullValue() : engine->newValue(vector[i]));
    }
    return array;
}

QVector<QString> qVectorQStringFromScriptValue(const ScriptValue& array) {
    QVector<QString> vector;
    const qint64 length = scriptListLength(array);
    for (qint64 i = 0; i < length; ++i) {
        vector.append(array.property(quint32(i)).toString());
    }
    return vector;
}

bool isStringArray(const ScriptValue& value) {
    if (!value.isArray()) {
        return false;
    }
    ScriptValue length = value.property("length");
    if (!length.isNumber()) {
        return false;
    }
    const int count = length.toInt32();
    for (int i = 0; i < count; ++i) {
        if (!value.property(quint32(i)).isString()) {
            return false;
        }
    }
    return true;
}

// ---- records

ScriptValue pickRayToScriptValue(ScriptEngine* engine, const PickRay& pickRay) {
    ScriptValue value = engine->newObject();
    value.setProperty("origin", vec3ToScriptValue(engine, pickRay.origin));
    value.setProperty("direction", vec3ToScriptValue(engine, pickRay.direction));
    return value;
}

bool pickRayFromScriptValue(const ScriptValue& object, PickRay& pickRay) {
    auto read = [&](const char* name, glm::vec3& out) {
        ScriptValue member = object.property(QString::fromLatin1(name));
        if (!member.isValid()) {
            return;
        }
        ScriptValue x = member.property("x");
        ScriptValue y = member.property("y");
        ScriptValue z = member.property("z");
        if (x.isValid() && y.isValid() && z.isValid()) {
            out = glm::vec3(floatOf(x), floatOf(y), floatOf(z));
        }
    };
    read("origin", pickRay.origin);
    read("direction", pickRay.direction);
    return true;
}

ScriptValue collisionToScriptValue(ScriptEngine* engine, const Collision& collision) {
    ScriptValue value = engine->newObject();
    value.setProperty("type", engine->newValue(int(collision.type)));
    value.setProperty("idA", quuidToScriptValue(engine, collision.idA));
    value.setProperty("idB", quuidToScriptValue(engine, collision.idB));
    value.setProperty("penetration", vec3ToScriptValue(engine, collision.penetration));
    value.setProperty("contactPoint", vec3ToScriptValue(engine, collision.contactPoint));
    value.setProperty("velocityChange", vec3ToScriptValue(engine, collision.velocityChange));
    return value;
}

ScriptValue animationDetailsToScriptValue(ScriptEngine* engine, const AnimationDetails& details) {
    ScriptValue value = engine->newObject();
    value.setProperty("role", engine->newValue(details.role));
    value.setProperty("url", engine->newValue(details.url.toString()));
    value.setProperty("fps", engine->newValue(double(details.fps)));
    value.setProperty("priority", engine->newValue(double(details.priority)));
    value.setProperty("loop", engine->newValue(details.loop));
    value.setProperty("hold", engine->newValue(details.hold));
    value.setProperty("startAutomatically", engine->newValue(details.startAutomatically));
    value.setProperty("firstFrame", engine->newValue(double(details.firstFrame)));
    value.setProperty("lastFrame", engine->newValue(double(details.lastFrame)));
    value.setProperty("running", engine->newValue(details.running));
    value.setProperty("currentFrame", engine->newValue(double(details.currentFrame)));
    value.setProperty("allowTranslation", engine->newValue(details.allowTranslation));
    return value;
}

ScriptValue aaCubeToScriptValue(ScriptEngine* engine, const AACube& cube) {
    ScriptValue value = engine->newObject();
    const glm::vec3& corner = cube.getCorner();
    value.setProperty("x", engine->newValue(double(corner.x)));
    value.setProperty("y", engine->newValue(double(corner.y)));
    value.setProperty("z", engine->newValue(double(corner.z)));
    value.setProperty("scale", engine->newValue(double(cube.getScale())));
    return value;
}

bool aaCubeFromScriptValue(const ScriptValue& object, AACube& cube) {
    cube =
        AACube(glm::vec3(floatOf(object.property("x")), floatOf(object.property("y")), floatOf(object.property("z"))),
               floatOf(object.property("scale")));
    return true;
}

ScriptValue qRectToScriptValue(ScriptEngine* engine, const QRect& rect) {
    ScriptValue value = engine->newObject();
    value.setProperty("x", engine->newValue(rect.x()));
    value.setProperty("y", engine->newValue(rect.y()));
    value.setProperty("width", engine->newValue(rect.width()));
    value.setProperty("height", engine->newValue(rect.height()));
    return value;
}

bool qRectFromScriptValue(const ScriptValue& object, QRect& rect) {
    rect.setX(object.property("x").toVariant().toInt());
    rect.setY(object.property("y").toVariant().toInt());
    rect.setWidth(object.property("width").toVariant().toInt());
    rect.setHeight(object.property("height").toVariant().toInt());
    return true;
}

ScriptValue qSizeFToScriptValue(ScriptEngine* engine, const QSizeF& size) {
    ScriptValue value = engine->newObject();
    value.setProperty("width", engine->newValue(size.width()));
    value.setProperty("height", engine->newValue(size.height()));
    return value;
}

bool qSizeFFromScriptValue(const ScriptValue& object, QSizeF& size) {
    size.setWidth(floatOf(object.property("width")));
    size.setHeight(floatOf(object.property("height")));
    return true;
}

// ---- registration

namespace {

ScriptValue qVector2DToScriptValue(ScriptEngine* engine, const QVector2D& vector) {
    return vec2ToScriptValue(engine, glm::vec2(vector.x(), vector.y()));
}
bool qVector2DFromScriptValue(const ScriptValue& object, QVector2D& vector) {
    glm::vec2 result(0.0f);
    const bool converted = vec2FromScriptValue(object, result);
    if (converted) {
        vector = QVector2D(result.x, result.y);
    }
    return converted;
}
ScriptValue qVector3DToScriptValue(ScriptEngine* engine, const QVector3D& vector) {
    return vec3ToScriptValue(engine, glm::vec3(vector.x(), vector.y(), vector.z()));
}
bool qVector3DFromScriptValue(const ScriptValue& object, QVector3D& vector) {
    glm::vec3 result(0.0f);
    const bool converted = vec3FromScriptValue(object, result);
    if (converted) {
        vector = QVector3D(result.x, result.y, result.z);
    }
    return converted;
}
bool quatDemarshal(const ScriptValue& value, QVariant& destination) {
    glm::quat quat(1.0f, 0.0f, 0.0f, 0.0f);
    const bool converted = quatFromScriptValue(value, quat);
    destination = QVariant::fromValue(quat);
    return converted;
}
bool mat4Demarshal(const ScriptValue& value, QVariant& destination) {
    glm::mat4 mat4(1.0f);
    const bool converted = mat4FromScriptValue(value, mat4);
    destination = QVariant::fromValue(mat4);
    return converted;
}
ScriptValue qTimerToScriptValue(ScriptEngine* engine, QTimer* const& timer) {
    return engine->newQObject(timer, ScriptEngine::QtOwnership);
}
bool qTimerFromScriptValue(const ScriptValue& object, QTimer*& timer) {
    timer = qobject_cast<QTimer*>(object.toQObject());
    return timer != nullptr;
}
bool collisionFromScriptValue(const ScriptValue&, Collision&) {
    return false;
}
bool animationDetailsFromScriptValue(const ScriptValue&, AnimationDetails&) {
    return false;
}
ScriptValue stencilMaskModeToScriptValue(ScriptEngine* engine, const StencilMaskMode& mode) {
    return engine->newValue(static_cast<int>(mode));
}
bool stencilMaskModeFromScriptValue(const ScriptValue& object, StencilMaskMode& mode) {
    mode = static_cast<StencilMaskMode>(object.toVariant().toInt());
    return true;
}
ScriptValue lookupTriggerToScriptValue(ScriptEngine* engine, const AddressManager::LookupTrigger& trigger) {
    return engine->newValue(static_cast<int>(trigger));
}

} // namespace

void registerScriptMetaTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<QVector2D, qVector2DToScriptValue, qVector2DFromScriptValue>(engine, "QVector2D");
    scriptRegisterMetaType<QVector3D, qVector3DToScriptValue, qVector3DFromScriptValue>(engine, "QVector3D");
    scriptRegisterMetaType<glm::vec2, vec2ToScriptValue, vec2FromScriptValue>(engine, "glm::vec2");
    scriptRegisterMetaType<glm::vec3, vec3ToScriptValue, vec3FromScriptValue>(engine, "glm::vec3");
    scriptRegisterMetaType<glm::u8vec3, u8vec3ToScriptValue, u8vec3FromScriptValue>(engine, "glm::u8vec3");
    scriptRegisterMetaType<glm::vec4, vec4toScriptValue, vec4FromScriptValue>(engine, "glm::vec4");
    scriptRegisterMetaTypeWithDemarshal<glm::quat, quatToScriptValue>(engine, "glm::quat", quatDemarshal);
    scriptRegisterMetaTypeWithDemarshal<glm::mat4, mat4toScriptValue>(engine, "glm::mat4", mat4Demarshal);
    scriptRegisterMetaType<QVector<glm::vec3>, qVectorVec3ToScriptValue, qVectorVec3FromScriptValue>(
        engine, "QVector<glm::vec3>");
    scriptRegisterMetaType<QVector<bool>, qVectorBoolToScriptValue, qVectorBoolFromScriptValue>(engine);
    scriptRegisterMetaType<QVector<float>, qVectorFloatToScriptValue, qVectorFloatFromScriptValue>(engine,
                                                                                                   "QVector<float>");
    scriptRegisterMetaType<QSizeF, qSizeFToScriptValue, qSizeFFromScriptValue>(engine, "QSizeF");
    scriptRegisterMetaType<QRect, qRectToScriptValue, qRectFromScriptValue>(engine, "QRect");
    scriptRegisterMetaType<QUrl, qURLToScriptValue, qURLFromScriptValue>(engine, "QUrl");
    scriptRegisterMetaType<QColor, qColorToScriptValue, qColorFromScriptValue>(engine, "QColor");
    scriptRegisterMetaType<QTimer*, qTimerToScriptValue, qTimerFromScriptValue>(engine, "QTimer*");
    scriptRegisterMetaType<QByteArray, byteArrayToScriptValue, byteArrayFromScriptValue>(engine, "QByteArray");
    scriptRegisterMetaType<PickRay, pickRayToScriptValue, pickRayFromScriptValue>(engine, "PickRay");
    scriptRegisterMetaType<Collision, collisionToScriptValue, collisionFromScriptValue>(engine, "Collision");
    scriptRegisterMetaType<QUuid, quuidToScriptValue, quuidFromScriptValue>(engine, "QUuid");
    scriptRegisterMetaType<AACube, aaCubeToScriptValue, aaCubeFromScriptValue>(engine, "AACube");
    scriptRegisterMetaType<StencilMaskMode, stencilMaskModeToScriptValue, stencilMaskModeFromScriptValue>(
        engine, "StencilMaskMode");
    scriptRegisterMetaType<AnimationDetails, animationDetailsToScriptValue, animationDetailsFromScriptValue>(
        engine, "AnimationDetails");
    scriptRegisterSequenceMetaType<QVector<unsigned int>>(engine, "QVector<unsigned int>");
    scriptRegisterSequenceMetaType<QVector<QUuid>>(engine);
    scriptRegisterSequenceMetaType<QVector<glm::vec2>>(engine);
    scriptRegisterSequenceMetaType<QVector<glm::quat>>(engine, "QVector<glm::quat>");
    scriptRegisterSequenceMetaType<QVector<QString>>(engine);
    // Slots name this enumeration by its short name, which Qt knows only through the alias.
    const int triggerType = scriptRegisterMetaType<AddressManager::LookupTrigger, lookupTriggerToScriptValue,
                                                   enumFromScriptValue<AddressManager::LookupTrigger>>(
        engine, "AddressManager::LookupTrigger");
    QMetaType::registerTypedef("LookupTrigger", triggerType);
    // The debug drawer's "Lines": without a converter its drawRays could not be called.
    scriptRegisterMetaType<DebugDraw::Lines, lineSegmentsToScriptValue, lineSegmentsFromScriptValue>(engine, "Lines");
}
