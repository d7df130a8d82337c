#pragma once

// Named animation variables and the triggers of one evaluation, with the rig-to-geometry
// transform. Lookups never fail: an empty or missing name gives the default.

#include <map>
#include <set>

#include <QtCore/QString>

#include <glm/mat4x4.hpp>

#include "AnimVariant.h"

class AnimVariantMap {
public:
    void set(const QString& key, bool value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, int value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, float value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, const glm::vec3& value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, const glm::quat& value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, const QString& value) { _map[key] = AnimVariant(value); }
    void set(const QString& key, const AnimVariant& value) { _map[key] = value; }
    void unset(const QString& key) { _map.erase(key); }

    // A trigger raised by a node: a Bool variable holding true.
    void setTrigger(const QString& key) { _map[key] = AnimVariant(true); }
    // A name whose bool lookup answers true whatever the variables hold.
    void addTrigger(const QString& key) { _triggers.insert(key); }
    void clearTriggers() { _triggers.clear(); }
    bool isTrigger(const QString& key) const { return _triggers.count(key) > 0; }

    void clearMap() { _map.clear(); }
    bool hasKey(const QString& key) const { return _map.find(key) != _map.end(); }
    const AnimVariant* find(const QString& key) const;

    bool lookup(const QString& key, bool defaultValue) const;
    int lookup(const QString& key, int defaultValue) const;
    float lookup(const QString& key, float defaultValue) const;
    glm::vec3 lookup(const QString& key, const glm::vec3& defaultValue) const;
    glm::quat lookup(const QString& key, const glm::quat& defaultValue) const;
    QString lookup(const QString& key, const QString& defaultValue) const;
    QString lookup(const QString& key, const char* defaultValue) const = delete;

    glm::quat lookupRigToGeometry(const QString& key, const glm::quat& defaultValue) const;
    glm::vec3 lookupRigToGeometry(const QString& key, const glm::vec3& defaultValue) const;
    glm::vec3 lookupRigToGeometryVector(const QString& key, const glm::vec3& defaultValue) const;

    void setRigToGeometryTransform(const glm::mat4& rigToGeometry);
    const glm::mat4& getRigToGeometryMatrix() const { return _rigToGeometryMatrix; }
    const glm::quat& getRigToGeometryRotation() const { return _rigToGeometryRotation; }

    const std::map<QString, AnimVariant>& getMap() const { return _map; }
    const std::set<QString>& getTriggers() const { return _triggers; }

private:
    std::map<QString, AnimVariant> _map;
    std::set<QString> _triggers;
    glm::mat4 _rigToGeometryMatrix{1.0f};
    glm::quat _rigToGeometryRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
