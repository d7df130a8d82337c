#pragma once

// Entity type numbers, fixed on the wire and in property records, and the sets of types that carry
// each common property.

#include <cstdint>

namespace EntityTypes {

enum EntityType : int32_t {
    Unknown = 0,
    Box = 1,
    Sphere = 2,
    Shape = 3,
    Model = 4,
    Text = 5,
    Image = 6,
    Web = 7,
    ParticleEffect = 8,
    ProceduralParticleEffect = 9,
    Line = 10,
    PolyLine = 11,
    PolyVox = 12,
    Grid = 13,
    Gizmo = 14,
    Light = 15,
    Zone = 16,
    Material = 17,
    Sound = 18,
};
constexpr int32_t FIRST_TYPE = Box;
constexpr int32_t LAST_TYPE = Sound;

} // namespace EntityTypes

// Masks over entity types, bit t for type t; the property table names its carriers with these.
namespace EntityTypeSets {

constexpr uint32_t bit(EntityTypes::EntityType type) {
    return 1u << type;
}

constexpr uint32_t All = ((1u << (EntityTypes::LAST_TYPE + 1)) - 1) & ~1u;

constexpr uint32_t ParticleEffect = bit(EntityTypes::ParticleEffect);
constexpr uint32_t ProceduralParticleEffect = bit(EntityTypes::ProceduralParticleEffect);
constexpr uint32_t Model = bit(EntityTypes::Model);
constexpr uint32_t Light = bit(EntityTypes::Light);
constexpr uint32_t Text = bit(EntityTypes::Text);
constexpr uint32_t Zone = bit(EntityTypes::Zone);
constexpr uint32_t PolyVox = bit(EntityTypes::PolyVox);
constexpr uint32_t Web = bit(EntityTypes::Web);
constexpr uint32_t PolyLine = bit(EntityTypes::PolyLine);
// Box, Sphere and Shape share one section of properties.
constexpr uint32_t Shapes = bit(EntityTypes::Box) | bit(EntityTypes::Sphere) | bit(EntityTypes::Shape);
constexpr uint32_t Material = bit(EntityTypes::Material);
constexpr uint32_t Image = bit(EntityTypes::Image);
constexpr uint32_t Grid = bit(EntityTypes::Grid);
constexpr uint32_t Gizmo = bit(EntityTypes::Gizmo);
constexpr uint32_t Sound = bit(EntityTypes::Sound);

constexpr uint32_t ShapeTypeCarriers = ParticleEffect | Model | Zone;
constexpr uint32_t ColorCarriers =
    Shapes | Model | Web | ParticleEffect | bit(EntityTypes::Line) | PolyLine | Image | Grid | Light;
constexpr uint32_t AlphaCarriers = Shapes | Web | ParticleEffect | Image | Grid;
constexpr uint32_t UnlitCarriers = Shapes | Text;
constexpr uint32_t PulseCarriers = Shapes | Text | Image | Web | ParticleEffect | Grid;
constexpr uint32_t TexturesCarriers = Model | ParticleEffect | PolyLine;
constexpr uint32_t LinePointsCarriers = bit(EntityTypes::Line) | PolyLine;

} // namespace EntityTypeSets
