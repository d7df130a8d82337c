// A position, optionally followed by an orientation, written into an address path: "/x,y,z/x,y,z,w".

#include "Viewpoint.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <GLMHelpers.h>

#include "NetworkLogging.h"

namespace {
const QString FLOAT_PATTERN = "([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)";
const QString SEPARATOR_PATTERN = "\\s*,\\s*";

// \z is the end of the text; PCRE's $ would also accept a final newline.
const QRegularExpression& positionPattern() {
    static const QRegularExpression pattern("\\/" + FLOAT_PATTERN + SEPARATOR_PATTERN + FLOAT_PATTERN +
                                                SEPARATOR_PATTERN + FLOAT_PATTERN + "\\s*(?:\\z|\\/)",
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& orientationPattern() {
    static const QRegularExpression pattern("\\/" + FLOAT_PATTERN + SEPARATOR_PATTERN + FLOAT_PATTERN +
                                                SEPARATOR_PATTERN + FLOAT_PATTERN + SEPARATOR_PATTERN + FLOAT_PATTERN +
                                                "\\s*\\z",
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& placeNamePattern() {
    static const QRegularExpression pattern("^[0-9A-Za-z](([0-9A-Za-z]|[-_](?![-_]))*[^\\W_]\\z|\\z)",
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

constexpr int MAX_PLACE_NAME_LENGTH = 64;
const glm::vec3 FACING_FRONT{0.0f, 0.0f, -1.0f};
const glm::vec3 FACING_UP{0.0f, 1.0f, 0.0f};
constexpr float FACING_DISTANCE = 2.0f;

// Out-of-range numbers become infinite here and are refused by the caller.
float capturedFloat(const QRegularExpressionMatch& match, int index) {
    return static_cast<float>(match.capturedRef(index).toDouble());
}
} // namespace

Viewpoint Viewpoint::parse(const QString& text) {
    Viewpoint viewpoint;
    const QRegularExpressionMatch positionMatch = positionPattern().match(text);
    if (!positionMatch.hasMatch()) {
        return viewpoint;
    }

    const glm::vec3 position(capturedFloat(positionMatch, 1), capturedFloat(positionMatch, 2),
                             capturedFloat(positionMatch, 3));
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        qCDebug(networking) << "Could not jump to position from lookup string because it has an invalid value.";
        viewpoint.result = Result::Refused;
        return viewpoint;
    }
    viewpoint.result = Result::Valid;
    viewpoint.position = position;

    // The orientation starts on the slash that ended the position.
    const int slashIndex = positionMatch.capturedEnd() - 1;
    if (text.at(slashIndex) != '/') {
        return viewpoint;
    }
    const QRegularExpressionMatch orientationMatch = orientationPattern().match(text, slashIndex);
    if (!orientationMatch.hasMatch()) {
        return viewpoint;
    }
    double x = orientationMatch.capturedRef(1).toDouble();
    double y = orientationMatch.capturedRef(2).toDouble();
    double z = orientationMatch.capturedRef(3).toDouble();
    double w = orientationMatch.capturedRef(4).toDouble();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) {
        qCDebug(networking) << "Orientation parsed from lookup string is invalid. Won't use for location change.";
        return viewpoint;
    }
    viewpoint.hasOrientation = true;
    // Scaled to the largest component first, so large finite values don't overflow the length.
    const double largest = std::max({std::abs(x), std::abs(y), std::abs(z), std::abs(w)});
    if (largest > 0.0) {
        x /= largest;
        y /= largest;
        z /= largest;
        w /= largest;
        const double length = std::sqrt(x * x + y * y + z * z + w * w);
        viewpoint.orientation = glm::quat(static_cast<float>(w / length), static_cast<float>(x / length),
                                          static_cast<float>(y / length), static_cast<float>(z / length));
    }
    return viewpoint;
}

QString viewpointPath(const glm::vec3& position) {
    return QString::fromLatin1('/' + commaSeparatedBytes(position));
}

QString viewpointPath(const glm::vec3& position, const glm::quat& orientation) {
    return QString::fromLatin1('/' + commaSeparatedBytes(position) + '/' + commaSeparatedBytes(orientation));
}

QString facingViewpointPath(const glm::vec3& position, const glm::quat& orientation) {
    const glm::vec3 facingPoint = position + (orientation * FACING_FRONT) * FACING_DISTANCE;
    const glm::quat facingOrientation = orientation * glm::angleAxis(PI, FACING_UP);
    return viewpointPath(facingPoint, facingOrientation);
}

bool isValidPlaceName(const QString& host) {
    return host.toLower() != "localhost" && !host.isEmpty() && host.size() <= MAX_PLACE_NAME_LENGTH &&
           placeNamePattern().match(host).hasMatch();
}
