#pragma once

// Traits: the parts of an avatar that change rarely and travel reliably, each with a version so
// that a receiver applies only newer values. Their types, wire sizes and the per-trait table.

#include <cstdint>
#include <utility>
#include <vector>

#include <QtCore/QUuid>

namespace AvatarTraits {

enum TraitType : int8_t {
    NullTrait = -2,
    TraitListEnd = -1,
    ModelUrlTrait = 0,
    SkeletonTrait = 1,
    AvatarEntityTrait = 2,
    GrabTrait = 3,
};
constexpr int SIMPLE_TRAIT_COUNT = 2;

using TraitVersion = int32_t;
using TraitWireSize = int16_t;
constexpr TraitVersion DEFAULT_TRAIT_VERSION = 0;
constexpr TraitVersion NULL_TRAIT_VERSION = -1;
constexpr TraitWireSize DELETED_TRAIT_SIZE = -1;
constexpr int MAXIMUM_TRAIT_SIZE = 32767;
// Received versions kept per instanced type of one avatar: far above what an avatar may carry
// (42 entities, 6 grabs), low enough that a hostile stream of fresh IDs can't grow without end.
constexpr int MAX_RECEIVED_INSTANCES_PER_TYPE = 1024;

// Every type above the simple ones is keyed by an instance ID.
inline bool isSimpleTrait(uint8_t typeByte) {
    return typeByte < SIMPLE_TRAIT_COUNT;
}

// One value per simple type and, per instanced type, (ID, value) pairs in insertion order; the
// types in the order their first entry was made.
template <typename T, T DefaultValue>
class TraitTable {
public:
    struct InstanceList {
        TraitType type;
        std::vector<std::pair<QUuid, T>> instances;
    };

    T& simple(TraitType type) { return _simple[type]; }
    T simple(TraitType type) const { return _simple[type]; }

    // The instance's value, made at the default when missing.
    T& instance(TraitType type, const QUuid& id) {
        InstanceList& list = listOf(type);
        for (auto& entry : list.instances) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        list.instances.emplace_back(id, DefaultValue);
        return list.instances.back().second;
    }
    void setInstance(TraitType type, const QUuid& id, T value) { instance(type, id) = value; }
    bool hasInstance(TraitType type, const QUuid& id) const {
        for (const auto& list : _instanced) {
            if (list.type == type) {
                for (const auto& entry : list.instances) {
                    if (entry.first == id) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
    int instanceCount(TraitType type) const {
        for (const auto& list : _instanced) {
            if (list.type == type) {
                return int(list.instances.size());
            }
        }
        return 0;
    }

    const std::vector<InstanceList>& instancedTypes() const { return _instanced; }

    void reset() {
        _simple[0] = DefaultValue;
        _simple[1] = DefaultValue;
        _instanced.clear();
    }

private:
    InstanceList& listOf(TraitType type) {
        for (auto& list : _instanced) {
            if (list.type == type) {
                return list;
            }
        }
        _instanced.push_back({type, {}});
        return _instanced.back();
    }

    T _simple[SIMPLE_TRAIT_COUNT]{DefaultValue, DefaultValue};
    std::vector<InstanceList> _instanced;
};

using TraitVersions = TraitTable<TraitVersion, DEFAULT_TRAIT_VERSION>;

} // namespace AvatarTraits
