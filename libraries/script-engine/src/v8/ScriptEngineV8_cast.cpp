// The V8 engine's conversions between script values and Qt variants, and its container converters.

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QThread>

#include "../ScriptEngineCast.h"
#include "../ScriptEngineLogging.h"
#include "../ScriptValueIterator.h"
#include "ScriptEngineV8.h"
#include "ScriptObjectV8Proxy.h"
#include "ScriptValueV8Wrapper.h"
#include "ScriptVariantV8Proxy.h"

namespace {

bool isNumberType(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isTextOrDateType(int type) {
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QDate ||
           type == QMetaType::QDateTime;
}

// Converts destination to type when it does not hold it already.
bool convertTo(QVariant& destination, int type) {
    return destination.userType() == type || destination.convert(type);
}

} // namespace

bool ScriptEngineV8::castValueToVariant(const V8ScriptValue& value, QVariant& destination, int destinationType) {
    V8EngineScope scope(this);
    if (value.isEmpty()) {
        return false;
    }
    const bool outermost = _conversionDepth == 0;
    ++_conversionDepth;
    bool result = castValueToVariantLocal(value.constGet(), destination, destinationType);
    --_conversionDepth;
    if (outermost) {
        if (_conversionAborted) {
            // A cycle or runaway nesting somewhere inside: the whole conversion fails.
            destination = QVariant();
            result = false;
        }
        _conversionAborted = false;
        _conversionStack.clear();
    }
    return result;
}

bool ScriptEngineV8::enterObjectConversion(v8::Local<v8::Object> object) {
    if (_conversionAborted) {
        return false;
    }
    if (_conversionStack.size() >= static_cast<size_t>(MAX_CONVERSION_DEPTH)) {
        qCWarning(scriptengine_v8).noquote()
            << "ScriptEngineV8::castValueToVariant: object nested deeper than" << MAX_CONVERSION_DEPTH << "levels";
        _conversionAborted = true;
        return false;
    }
    for (const v8::Local<v8::Object>& outer : _conversionStack) {
        if (outer == object) {
            qCWarning(scriptengine_v8).noquote()
                << "ScriptEngineV8::castValueToVariant: cyclic object cannot be converted";
            _conversionAborted = true;
            return false;
        }
    }
    _conversionStack.push_back(object);
    return true;
}

bool ScriptEngineV8::castValueToVariantLocal(v8::Local<v8::Value> value, QVariant& destination, int destinationType) {
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    QObject* wrappedObject = ScriptObjectV8Proxy::unwrap(_isolate, value);
    if (destinationType == QMetaType::UnknownType && wrappedObject) {
        for (const QMetaObject* meta = wrappedObject->metaObject(); meta; meta = meta->superClass()) {
            const int type = QMetaType::type(QByteArray(meta->className()) + "*");
            if (type != QMetaType::UnknownType) {
                destinationType = type;
                break;
            }
        }
    }
    if (destinationType == qMetaTypeId<ScriptValue>()) {
        destination = QVariant::fromValue(ScriptValue(new ScriptValueV8Wrapper(this, V8ScriptValue(this, value))));
        return true;
    }
    DemarshalFunction demarshal = nullptr;
    {
        QReadLocker lock(&_customTypesLock);
        auto found = _customTypes.constFind(destinationType);
        if (found != _customTypes.constEnd()) {
            demarshal = found->second;
        }
    }
    if (demarshal) {
        destination = QVariant();
        const bool converted =
            demarshal(ScriptValue(new ScriptValueV8Wrapper(this, V8ScriptValue(this, value))), destination);
        if (!converted) {
            destination = QVariant();
        }
        return converted;
    }

    v8::TryCatch tryCatch(_isolate);
    const bool objectLike = value->IsObject();
    switch (destinationType) {
    case QMetaType::UnknownType:
    case QMetaType::QVariant: {
        if (value->IsUndefined()) {
            destination = QVariant();
            return true;
        }
        if (value->IsNull()) {
            destination = QVariant::fromValue(nullptr);
            return true;
        }
        if (value->IsBoolean()) {
            destination = QVariant(value->BooleanValue(_isolate));
            return true;
        }
        if (value->IsString()) {
            destination = QVariant(v8ToQString(_isolate, value));
            return true;
        }
        if (value->IsNumber()) {
            destination = QVariant(value.As<v8::Number>()->Value());
            return true;
        }
        if (wrappedObject) {
            destination = QVariant::fromValue(wrappedObject);
            return true;
        }
        if (objectLike) {
            QVariant variant = ScriptVariantV8Proxy::unwrap(_isolate, value);
            if (variant.isValid()) {
                destination = variant;
                return true;
            }
            if (value->IsArray()) {
                return convertJSArrayToVariant(value.As<v8::Array>(), destination);
            }
            if (convertJSObjectToVariant(value.As<v8::Object>(), destination)) {
                return true;
            }
        }
        if (_conversionAborted) {
            return false;
        }
        if (destinationType == QMetaType::QVariant) {
            qCDebug(scriptengine_v8).noquote()
                << "Conversion to variant failed: " + v8ToQString(_isolate, value) +
                       " Destination type: QVariant Value details: " + valueDetails(value);
            return false;
        }
        qCDebug(scriptengine_v8).noquote() << "Conversion failure: " + v8ToQString(_isolate, value) +
                                                  "to variant. Destination type:  details: " + valueDetails(value);
        return true;
    }
    case QMetaType::Bool:
        destination = QVariant(value->BooleanValue(_isolate));
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short: {
        if (objectLike) {
            return false;
        }
        v8::Maybe<int32_t> number = value->Int32Value(context);
        if (number.IsNothing()) {
            return false;
        }
        destination = QVariant(static_cast<int>(number.FromJust()));
        return convertTo(destination, destinationType);
    }
    case QMetaType::UInt:
    case QMetaType::ULong: {
        if (objectLike) {
            return false;
        }
        v8::Maybe<uint32_t> number = value->Uint32Value(context);
        if (number.IsNothing()) {
            return false;
        }
        destination = QVariant(static_cast<uint>(number.FromJust()));
        return convertTo(destination, destinationType);
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        if (objectLike) {
            return false;
        }
        v8::Maybe<double> number = value->NumberValue(context);
        if (number.IsNothing()) {
            return false;
        }
        destination = QVariant(number.FromJust());
        return convertTo(destination, destinationType);
    }
    case QMetaType::UShort: {
        if (objectLike) {
            return false;
        }
        v8::Maybe<uint32_t> number = value->Uint32Value(context);
        if (number.IsNothing()) {
            return false;
        }
        destination = QVariant::fromValue(static_cast<ushort>(number.FromJust()));
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        if (value->IsSymbol()) {
            return false;
        }
        const QString text = v8ToQString(_isolate, value);
        if (text.isNull()) {
            return false;
        }
        destination = QVariant(text);
        return convertTo(destination, destinationType);
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        double milliseconds;
        if (value->IsDate()) {
            milliseconds = value.As<v8::Date>()->ValueOf();
        } else if (value->IsNumber()) {
            milliseconds = value.As<v8::Number>()->Value();
        } else {
            return false;
        }
        destination = QVariant(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds)));
        return convertTo(destination, destinationType);
    }
    case QMetaType::QObjectStar:
        // Any pointer value is a pointer, whatever its low bits hold.
        destination = QVariant::fromValue(wrappedObject);
        return true;
    default:
        break;
    }
    const QMetaType::TypeFlags flags = QMetaType::typeFlags(destinationType);
    if (flags & (QMetaType::PointerToQObject | QMetaType::TrackingPointerToQObject)) {
        const QMetaObject* meta = QMetaType::metaObjectForType(destinationType);
        if (wrappedObject && meta && meta->cast(wrappedObject)) {
            destination = QVariant::fromValue(wrappedObject);
            return destination.convert(destinationType);
        }
        return false;
    }
    if (objectLike) {
        const QVariant* inner = ScriptVariantV8Proxy::unwrapVariantPointer(_isolate, value);
        QVariant variant = inner ? *inner : ScriptVariantV8Proxy::unwrap(_isolate, value);
        if (variant.isValid()) {
            destination = variant;
            return convertTo(destination, destinationType);
        }
    }
    qCDebug(scriptengine_v8).noquote() << "Conversion failure: " + v8ToQString(_isolate, value) +
                                              "to variant. Destination type: " + QMetaType::typeName(destinationType);
    return false;
}

bool ScriptEngineV8::convertJSArrayToVariant(v8::Local<v8::Array> array, QVariant& destination) {
    v8::HandleScope handleScope(_isolate);
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    if (!enterObjectConversion(array)) {
        return false;
    }
    const uint32_t length = array->Length();
    if (length > MAX_LIST_LENGTH) {
        qCWarning(scriptengine_v8).noquote()
            << "ScriptEngineV8::convertJSArrayToVariant: array of" << length << "elements is too long";
        _conversionStack.pop_back();
        return false;
    }
    QVariantList list;
    list.reserve(static_cast<int>(length));
    for (uint32_t i = 0; i < length && !_conversionAborted; ++i) {
        v8::TryCatch tryCatch(_isolate);
        v8::Local<v8::Value> element;
        if (!array->Get(context, i).ToLocal(&element)) {
            qCDebug(scriptengine_v8).noquote()
                << "ScriptEngineV8::convertJSArrayToVariant could not get property: " + QString::number(i);
            continue;
        }
        QVariant converted;
        if (castValueToVariantLocal(element, converted, QMetaType::UnknownType)) {
            list.append(converted);
        } else {
            qCDebug(scriptengine_v8).noquote()
                << "ScriptEngineV8::convertJSArrayToVariant could cast property to variant: " + QString::number(i);
        }
    }
    _conversionStack.pop_back();
    if (_conversionAborted) {
        return false;
    }
    destination = list;
    return true;
}

bool ScriptEngineV8::convertJSObjectToVariant(v8::Local<v8::Object> object, QVariant& destination) {
    v8::HandleScope handleScope(_isolate);
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    v8::TryCatch namesCatch(_isolate);
    v8::Local<v8::Array> names;
    if (!object->GetPropertyNames(context).ToLocal(&names)) {
        qCDebug(scriptengine_v8).noquote() << "ScriptEngineV8::convertJSObjectToVariant could not get property names";
        return false;
    }
    if (!enterObjectConversion(object)) {
        return false;
    }
    QVariantMap map;
    for (uint32_t i = 0; i < names->Length() && !_conversionAborted; ++i) {
        v8::TryCatch tryCatch(_isolate);
        v8::Local<v8::Value> name;
        if (!names->Get(context, i).ToLocal(&name)) {
            continue;
        }
        const QString key = v8ToQString(_isolate, name);
        v8::Local<v8::Value> property;
        if (!object->Get(context, name).ToLocal(&property)) {
            qCDebug(scriptengine_v8).noquote()
                << "ScriptEngineV8::convertJSObjectToVariant could not get property: " + key;
            continue;
        }
        QVariant converted;
        if (castValueToVariantLocal(property, converted, QMetaType::UnknownType)) {
            map.insert(key, converted);
        } else {
            qCDebug(scriptengine_v8).noquote()
                << "ScriptEngineV8::convertJSObjectToVariant could cast property to variant: " + key;
        }
    }
    _conversionStack.pop_back();
    if (_conversionAborted) {
        return false;
    }
    destination = map;
    return true;
}

V8ScriptValue ScriptEngineV8::castVariantToValue(const QVariant& value) {
    V8EngineScope scope(this);
    return V8ScriptValue(this, castVariantToValueLocal(value));
}

v8::Local<v8::Value> ScriptEngineV8::castVariantToValueLocal(const QVariant& value) {
    v8::EscapableHandleScope handleScope(_isolate);
    const int type = value.userType();
    if (type == qMetaTypeId<ScriptValue>()) {
        return handleScope.Escape(ScriptValueV8Wrapper::fullUnwrap(this, value.value<ScriptValue>()).constGet());
    }
    MarshalFunction marshal = nullptr;
    {
        QReadLocker lock(&_customTypesLock);
        auto found = _customTypes.constFind(type);
        if (found != _customTypes.constEnd()) {
            marshal = found->first;
        }
    }
    if (marshal) {
        ScriptValue result = marshal(this, value.constData());
        v8::Local<v8::Value> local = ScriptValueV8Wrapper::fullUnwrap(this, result).constGet();
        return handleScope.Escape(local.IsEmpty() ? v8::Local<v8::Value>(v8::Undefined(_isolate)) : local);
    }
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Void:
        return handleScope.Escape(v8::Undefined(_isolate));
    case QMetaType::Bool:
        return handleScope.Escape(v8::Boolean::New(_isolate, value.toBool()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return handleScope.Escape(v8::Integer::New(_isolate, value.toInt()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
        // Unsigned values keep their value: 4294967295 is not -1 in script.
        return handleScope.Escape(v8::Integer::NewFromUnsigned(_isolate, value.toUInt()));
    case QMetaType::LongLong:
        return handleScope.Escape(v8::Number::New(_isolate, static_cast<double>(value.toLongLong())));
    case QMetaType::ULongLong:
        return handleScope.Escape(v8::Number::New(_isolate, static_cast<double>(value.toULongLong())));
    case QMetaType::Double:
    case QMetaType::Float:
        return handleScope.Escape(v8::Number::New(_isolate, value.toDouble()));
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return handleScope.Escape(v8String(_isolate, value.toString()));
    case QMetaType::QDate: {
        const double ms = static_cast<double>(value.toDate().startOfDay().toMSecsSinceEpoch());
        v8::Local<v8::Value> date;
        if (v8::Date::New(context, ms).ToLocal(&date)) {
            return handleScope.Escape(date);
        }
        return handleScope.Escape(v8::Undefined(_isolate));
    }
    case QMetaType::QDateTime: {
        const double ms = static_cast<double>(value.toDateTime().toMSecsSinceEpoch());
        v8::Local<v8::Value> date;
        if (v8::Date::New(context, ms).ToLocal(&date)) {
            return handleScope.Escape(date);
        }
        return handleScope.Escape(v8::Undefined(_isolate));
    }
    case QMetaType::QVariant:
        return handleScope.Escape(castVariantToValueLocal(*reinterpret_cast<const QVariant*>(value.constData())));
    case QMetaType::Nullptr:
        return handleScope.Escape(v8::Null(_isolate));
    default:
        break;
    }
    if (type == QMetaType::QObjectStar ||
        (QMetaType::typeFlags(type) & (QMetaType::PointerToQObject | QMetaType::TrackingPointerToQObject))) {
        QObject* object = *reinterpret_cast<QObject* const*>(value.constData());
        if (!object) {
            return handleScope.Escape(v8::Null(_isolate));
        }
        return handleScope.Escape(ScriptObjectV8Proxy::newQObject(this, object, QtOwnership, 0).constGet());
    }
    V8ScriptValue prototype;
    {
        QReadLocker lock(&_customTypesLock);
        prototype = _defaultPrototypes.value(type);
    }
    if (!prototype.isEmpty()) {
        v8::Local<v8::Value> variant = ScriptVariantV8Proxy::newVariant(this, value, prototype).constGet();
        return handleScope.Escape(variant.IsEmpty() ? v8::Local<v8::Value>(v8::Undefined(_isolate)) : variant);
    }
    qCDebug(scriptengine_v8).noquote() << "ScriptEngineV8::castVariantToValue failed for " +
                                              QString::fromLatin1(value.typeName());
    logBacktrace(QStringLiteral("ScriptEngineV8::castVariantToValue failed"));
    return handleScope.Escape(v8::Undefined(_isolate));
}

int ScriptEngineV8::conversionCost(const V8ScriptValue& value, int destinationType) {
    V8EngineScope scope(this);
    v8::Local<v8::Value> local = value.constGet();
    if (local->IsNumber()) {
        if (isNumberType(destinationType)) {
            return 0;
        }
        if (isTextOrDateType(destinationType)) {
            return 100;
        }
        return 5;
    }
    if (local->IsString() || local->IsDate() || local->IsRegExp()) {
        if (destinationType == QMetaType::QString) {
            return 0;
        }
        if (destinationType == QMetaType::Bool || isNumberType(destinationType)) {
            return 100;
        }
        return 5;
    }
    if (local->IsBoolean()) {
        if (destinationType == QMetaType::Bool) {
            return 0;
        }
        if (isTextOrDateType(destinationType)) {
            return 50;
        }
        return 5;
    }
    return 0;
}

QString ScriptEngineV8::valueType(const V8ScriptValue& value) {
    V8EngineScope scope(this);
    v8::Local<v8::Value> local = value.constGet();
    if (local->IsUndefined()) {
        return QStringLiteral("undefined");
    }
    if (local->IsNull()) {
        return QStringLiteral("null");
    }
    if (local->IsBoolean()) {
        return QStringLiteral("boolean");
    }
    if (local->IsString()) {
        return QStringLiteral("string");
    }
    if (local->IsNumber()) {
        return QStringLiteral("number");
    }
    if (QObject* object = ScriptObjectV8Proxy::unwrap(_isolate, local)) {
        return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                              : object->objectName();
    }
    QVariant variant = ScriptVariantV8Proxy::unwrap(_isolate, local);
    if (variant.isValid()) {
        return QString::fromLatin1(variant.typeName());
    }
    QVariant converted;
    if (!castValueToVariant(value, converted, QMetaType::QVariant)) {
        qCDebug(scriptengine_v8).noquote() << "Cast to variant failed";
        return QStringLiteral("undefined");
    }
    return QString::fromLatin1(converted.typeName());
}

// ---- container converters

namespace {

ScriptValue qStringListToScriptValue(ScriptEngine* engine, const QStringList& list) {
    ScriptValue array = engine->newArray(list.size());
    for (int i = 0; i < list.size(); ++i) {
        array.setProperty(static_cast<quint32>(i), engine->newValue(list[i]));
    }
    return array;
}

// Length of a real array, or -1; capped so a script cannot make natives loop for ever.
qint64 arrayLength(const ScriptValue& value) {
    if (!value.isArray()) {
        return -1;
    }
    const double length = value.property(QStringLiteral("length")).toInteger();
    if (length < 0 || length > ScriptEngineV8::MAX_LIST_LENGTH) {
        return -1;
    }
    return static_cast<qint64>(length);
}

bool qStringListFromScriptValue(const ScriptValue& value, QStringList& list) {
    const qint64 length = arrayLength(value);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        list.append(value.property(static_cast<quint32>(i)).toString());
    }
    return true;
}

ScriptValue qVariantListToScriptValue(ScriptEngine* engine, const QVariantList& list) {
    ScriptValue array = engine->newArray(list.size());
    for (int i = 0; i < list.size(); ++i) {
        array.setProperty(static_cast<quint32>(i), engine->newVariant(list[i]));
    }
    return array;
}

bool qVariantListFromScriptValue(const ScriptValue& value, QVariantList& list) {
    const qint64 length = arrayLength(value);
    if (length < 0) {
        return false;
    }
    for (qint64 i = 0; i < length; ++i) {
        list.append(value.property(static_cast<quint32>(i)).toVariant());
    }
    return true;
}

template <typename Map>
ScriptValue mapToScriptValue(ScriptEngine* engine, const Map& map) {
    ScriptValue object = engine->newObject();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object.setProperty(it.key(), engine->newVariant(it.value()));
    }
    return object;
}

template <typename Map>
bool mapFromScriptValue(const ScriptValue& value, Map& map) {
    ScriptValueIteratorPointer iterator = value.isObject() ? value.newIterator() : ScriptValueIteratorPointer();
    while (iterator && iterator->hasNext()) {
        iterator->next();
        map.insert(iterator->name(), iterator->value().toVariant());
    }
    return true;
}

ScriptValue qVariantMapToScriptValue(ScriptEngine* engine, const QVariantMap& map) {
    return mapToScriptValue(engine, map);
}

bool qVariantMapFromScriptValue(const ScriptValue& value, QVariantMap& map) {
    return mapFromScriptValue(value, map);
}

ScriptValue qVariantHashToScriptValue(ScriptEngine* engine, const QVariantHash& map) {
    return mapToScriptValue(engine, map);
}

bool qVariantHashFromScriptValue(const ScriptValue& value, QVariantHash& map) {
    return mapFromScriptValue(value, map);
}

ScriptValue qJsonValueToScriptValue(ScriptEngine* engine, const QJsonValue& value) {
    return engine->newVariant(value.toVariant());
}

bool qJsonValueFromScriptValue(const ScriptValue& value, QJsonValue& json) {
    json = QJsonValue::fromVariant(value.toVariant());
    return true;
}

ScriptValue qJsonObjectToScriptValue(ScriptEngine* engine, const QJsonObject& object) {
    return mapToScriptValue(engine, object.toVariantMap());
}

bool qJsonObjectFromScriptValue(const ScriptValue& value, QJsonObject& object) {
    QVariantMap map;
    mapFromScriptValue(value, map);
    object = QJsonObject::fromVariantMap(map);
    return true;
}

ScriptValue qJsonArrayToScriptValue(ScriptEngine* engine, const QJsonArray& array) {
    return qVariantListToScriptValue(engine, array.toVariantList());
}

bool qJsonArrayFromScriptValue(const ScriptValue& value, QJsonArray& array) {
    QVariantList list;
    if (!qVariantListFromScriptValue(value, list)) {
        return false;
    }
    array = QJsonArray::fromVariantList(list);
    return true;
}

} // namespace

void registerContainerConverters(ScriptEngine* engine) {
    scriptRegisterMetaType<QStringList, qStringListToScriptValue, qStringListFromScriptValue>(engine);
    scriptRegisterMetaType<QVariantList, qVariantListToScriptValue, qVariantListFromScriptValue>(engine);
    scriptRegisterMetaType<QVariantMap, qVariantMapToScriptValue, qVariantMapFromScriptValue>(engine);
    scriptRegisterMetaType<QVariantHash, qVariantHashToScriptValue, qVariantHashFromScriptValue>(engine);
    scriptRegisterMetaType<QJsonValue, qJsonValueToScriptValue, qJsonValueFromScriptValue>(engine);
    scriptRegisterMetaType<QJsonObject, qJsonObjectToScriptValue, qJsonObjectFromScriptValue>(engine);
    scriptRegisterMetaType<QJsonArray, qJsonArrayToScriptValue, qJsonArrayFromScriptValue>(engine);
}
