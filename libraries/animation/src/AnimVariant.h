#pragma once

// One animation variable: a tagged bool, int, float, vec3, quat or string.

#include <QtCore/QString>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class AnimVariant {
public:
    enum class Type { Bool = 0, Int, Float, Vec3, Quat, String, NumTypes };

    AnimVariant() : _type(Type::Bool) { _val.boolVal = false; }
    AnimVariant(bool value) : _type(Type::Bool) { _val.boolVal = value; }
    AnimVariant(int value) : _type(Type::Int) { _val.intVal = value; }
    AnimVariant(float value) : _type(Type::Float) { _val.floats[0] = value; }
    AnimVariant(const glm::vec3& value) : _type(Type::Vec3) { setFloats(value.x, value.y, value.z, 0.0f); }
    AnimVariant(const glm::quat& value) : _type(Type::Quat) { setFloats(value.x, value.y, value.z, value.w); }
    AnimVariant(const QString& value) : _type(Type::String), _stringVal(value) { _val.boolVal = false; }
    AnimVariant(const char* value) = delete; // would silently pick the bool constructor

    Type getType() const { return _type; }
    bool isBool() const { return _type == Type::Bool; }
    bool isInt() const { return _type == Type::Int; }
    bool isFloat() const { return _type == Type::Float; }
    bool isVec3() const { return _type == Type::Vec3; }
    bool isQuat() const { return _type == Type::Quat; }
    bool isString() const { return _type == Type::String; }

    // Each getter answers the zero value of its type when the variable holds another type.
    bool getBool() const { return _type == Type::Bool && _val.boolVal; }
    int getInt() const { return _type == Type::Int ? _val.intVal : 0; }
    float getFloat() const { return _type == Type::Float ? _val.floats[0] : 0.0f; }
    glm::vec3 getVec3() const {
        return _type == Type::Vec3 ? glm::vec3(_val.floats[0], _val.floats[1], _val.floats[2]) : glm::vec3(0.0f);
    }
    glm::quat getQuat() const {
        return _type == Type::Quat ? glm::quat(_val.floats[3], _val.floats[0], _val.floats[1], _val.floats[2])
                                   : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    QString getString() const { return _type == Type::String ? _stringVal : QString(); }

private:
    void setFloats(float a, float b, float c, float d) {
        _val.floats[0] = a;
        _val.floats[1] = b;
        _val.floats[2] = c;
        _val.floats[3] = d;
    }

    Type _type;
    union {
        bool boolVal;
        int intVal;
        float floats[4];
    } _val;
    QString _stringVal;
};
