#pragma once

// A position, optionally followed by an orientation, written into an address path: "/x,y,z/x,y,z,w".

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class QString;

class Viewpoint {
public:
    enum class Result {
        NotViewpoint, // no position in the text: the domain server resolves it as a named path
        Refused,      // a viewpoint, but not a place anyone can go: handled, no move
        Valid,
    };

    // The first "/x,y,z" anywhere in the text, then "/x,y,z,w" right after it when present.
    static Viewpoint parse(const QString& text);

    Result result{Result::NotViewpoint};
    glm::vec3 position{0.0f};
    bool hasOrientation{false};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
};

// "/x,y,z", and "/x,y,z/x,y,z,w" with the orientation; numbers with six significant digits.
QString viewpointPath(const glm::vec3& position);
QString viewpointPath(const glm::vec3& position, const glm::quat& orientation);
// A viewpoint two units in front of the avatar, turned to face back at it.
QString facingViewpointPath(const glm::vec3& position, const glm::quat& orientation);

// Letters and digits, "-" and "_" between them but never two in a row, at most 64 characters,
// never "localhost".
bool isValidPlaceName(const QString& host);
