// A joint limit for every non-hinge joint: a swing cone of the joint's +Y axis, given as the
// smallest allowed cosine per swing direction, and a twist range about +Y that remembers which
// boundary it last held so a twist passing through pi stays on that side.

#include "SwingTwistConstraint.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "AnimUtil.h"
#include "GLMHelpers.h"
#include "GeometryUtil.h"

namespace {
constexpr float MIN_DOT = -0.999f;
} // namespace

void SwingTwistConstraint::SwingLimitCurve::locate(float theta, int& i, int& j, float& t) const {
    const int n = (int)_entries.size();
    float u = theta / TWO_PI;
    u -= std::trunc(u);
    if (u < 0.0f) {
        u += 1.0f;
    }
    const float x = u * (float)(n - 1);
    const float base = std::floor(x);
    // A non-finite angle lands on the first entry rather than outside the table.
    i = std::isfinite(base) ? std::min(std::max((int)base, 0), n - 1) : 0;
    t = std::isfinite(base) ? x - base : 0.0f;
    j = (i + 1) % n;
}

float SwingTwistConstraint::SwingLimitCurve::minDotAt(float theta) const {
    int i, j;
    float t;
    locate(theta, i, j, t);
    return (1.0f - t) * _entries[i] + t * _entries[j];
}

void SwingTwistConstraint::SwingLimitCurve::assignSamples(const std::vector<float>& samples) {
    _entries.clear();
    const int n = (int)samples.size();
    if (n == 0) {
        _entries.assign(9, MIN_DOT);
    } else {
        int extra = 0;
        while (n * (extra + 1) < 8) {
            ++extra;
        }
        auto clamped = [&](int k) { return std::min(1.0f, std::max(MIN_DOT, samples[k % n])); };
        _entries.reserve(n * (extra + 1) + 1);
        for (int k = 0; k < n; ++k) {
            const float s = clamped(k);
            const float next = clamped(k + 1);
            _entries.push_back(s);
            for (int m = 1; m <= extra; ++m) {
                const float f = (float)m / (float)(extra + 1);
                _entries.push_back((1.0f - f) * s + f * next);
            }
        }
        _entries.push_back(_entries[0]);
    }
    _widenedIndex = -1;
    _widenedNextIndex = -1;
}

void SwingTwistConstraint::SwingLimitCurve::adaptTo(float theta, float dot) {
    const int last = (int)_entries.size() - 1;
    if (_widenedIndex >= 0) {
        _entries[_widenedIndex] = _savedEntry;
        _entries[_widenedNextIndex] = _savedNextEntry;
        if (_widenedIndex == 0) {
            _entries[last] = _savedEntry;
        } else if (_widenedNextIndex == last) {
            _entries[0] = _savedNextEntry;
        }
    }
    int i, j;
    float t;
    locate(theta, i, j, t);
    const float limit = (1.0f - t) * _entries[i] + t * _entries[j];
    if (limit <= dot) {
        _widenedIndex = -1;
        _widenedNextIndex = -1;
        return;
    }
    _widenedIndex = (int8_t)i;
    _widenedNextIndex = (int8_t)j;
    _savedEntry = _entries[i];
    _savedNextEntry = _entries[j];
    const float d = 2.0f * (dot - limit);
    _entries[i] -= (t + 0.5f) * d * (t - 1.0f);
    _entries[j] -= d * t * (t - 1.5f);
    if (_widenedIndex == 0) {
        _entries[last] = _entries[0];
    } else if (_widenedNextIndex == last) {
        _entries[0] = _entries[_widenedNextIndex];
    }
}

void SwingTwistConstraint::setTwistRange(float minTwist, float maxTwist) {
    _lastTwistBoundary = 0;
    _twistWidened = false;
    _minTwist = std::min(minTwist, maxTwist);
    _maxTwist = std::max(minTwist, maxTwist);
}

void SwingTwistConstraint::setSwingMinDots(const std::vector<float>& minDots) {
    _swingLimit.assignSamples(minDots);
}

void SwingTwistConstraint::setSwingFromDirections(const std::vector<glm::vec3>& directions) {
    std::vector<std::pair<float, float>> pairs;
    for (const glm::vec3& d : directions) {
        const float length = glm::length(d);
        if (length > 1.0e-6f) {
            float theta = std::atan2(d.x, d.z);
            if (theta < 0.0f) {
                theta += TWO_PI;
            }
            pairs.emplace_back(theta, d.y / length);
        }
    }
    if (pairs.size() < 2) {
        _swingLimit.assignSamples(pairs.empty() ? std::vector<float>() : std::vector<float>{pairs[0].second});
        return;
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<float, float>& a, const std::pair<float, float>& b) { return a.first < b.first; });
    const int n = (int)pairs.size();
    std::vector<float> samples(n);
    for (int k = 0; k < n; ++k) {
        const float a = (float)k * TWO_PI / (float)n;
        int later = 0;
        while (later < n && pairs[later].first < a) {
            ++later;
        }
        const int earlier = (later + n - 1) % n;
        later %= n;
        float thetaEarlier = pairs[earlier].first;
        float thetaLater = pairs[later].first;
        if (thetaEarlier > thetaLater) {
            if (thetaEarlier > a) {
                thetaEarlier -= TWO_PI;
            } else {
                thetaLater += TWO_PI;
            }
        }
        const float span = thetaLater - thetaEarlier;
        const float f = span > 1.0e-6f ? (a - thetaEarlier) / span : 1.0f;
        samples[k] = (1.0f - f) * pairs[earlier].second + f * pairs[later].second;
    }
    _swingLimit.assignSamples(samples);
}

float SwingTwistConstraint::swingDirectionAngle(const glm::vec3& swungAxis) {
    const glm::vec3 c = glm::cross(Vectors::UNIT_Y, swungAxis);
    return std::atan2(-c.z, c.x);
}

float SwingTwistConstraint::wrapTwistAngle(float angle) const {
    if (_lastTwistBoundary == -1) {
        return angle > _maxTwist ? angle - TWO_PI : angle;
    }
    if (_lastTwistBoundary == 1) {
        return angle < _minTwist ? angle + TWO_PI : angle;
    }
    const float opposite = (_minTwist + _maxTwist + TWO_PI) / 2.0f;
    if (angle > opposite) {
        return angle - TWO_PI;
    }
    if (angle < opposite - TWO_PI) {
        return angle + TWO_PI;
    }
    return angle;
}

bool SwingTwistConstraint::constrain(glm::quat& rotation) const {
    const glm::quat rel = rotation * glm::inverse(_restRotation);
    glm::quat swing, twist;
    swingTwistDecomposition(rel, Vectors::UNIT_Y, swing, twist);
    float twistAngle = rotation_constraint::signedTwistAngle(twist, Vectors::UNIT_Y, Vectors::UNIT_X);
    bool twistClamped = false;
    if (_minTwist != _maxTwist) {
        twistAngle = wrapTwistAngle(twistAngle);
        const float clamped = std::min(_maxTwist, std::max(_minTwist, twistAngle));
        if (clamped == twistAngle) {
            _lastTwistBoundary = 0;
        } else {
            _lastTwistBoundary = twistAngle > clamped ? 1 : -1;
            twistClamped = true;
            twistAngle = clamped;
        }
    }
    const glm::vec3 swung = swing * Vectors::UNIT_Y;
    const glm::vec3 c = glm::cross(Vectors::UNIT_Y, swung);
    const float length = glm::length(c);
    if (length > 1.0e-6f) {
        const float limit = _swingLimit.minDotAt(std::atan2(-c.z, c.x));
        if (limit > glm::dot(swung, Vectors::UNIT_Y)) {
            swing = glm::angleAxis(std::acos(limit), c / length);
        } else if (!twistClamped) {
            return false;
        }
    } else if (!twistClamped) {
        return false;
    }
    rotation = (swing * glm::angleAxis(twistAngle, Vectors::UNIT_Y)) * _restRotation;
    return true;
}

void SwingTwistConstraint::adaptLimitsTo(const glm::quat& rotation) {
    const glm::quat rel = rotation * glm::inverse(_restRotation);
    glm::quat swing, twist;
    swingTwistDecomposition(rel, Vectors::UNIT_Y, swing, twist);
    const glm::vec3 swung = swing * Vectors::UNIT_Y;
    float theta = swingDirectionAngle(swung);
    float dot = glm::dot(swung, Vectors::UNIT_Y);
    if (std::isnan(theta)) {
        theta = 0.0f;
        dot = 1.0f;
    }
    _swingLimit.adaptTo(theta, dot);

    if (_twistWidened) {
        _minTwist = _savedMinTwist;
        _maxTwist = _savedMaxTwist;
        _twistWidened = false;
    }
    if (_minTwist == _maxTwist) {
        return;
    }
    const float a = wrapTwistAngle(rotation_constraint::signedTwistAngle(twist, Vectors::UNIT_Y, Vectors::UNIT_X));
    if (a >= _minTwist && a <= _maxTwist) {
        return;
    }
    _twistWidened = true;
    _savedMinTwist = _minTwist;
    _savedMaxTwist = _maxTwist;
    if (a < _minTwist) {
        _minTwist = a;
    } else {
        _maxTwist = a;
    }
}

glm::quat SwingTwistConstraint::midRangeRotation() const {
    glm::quat twistEnds[2] = {glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    if (_minTwist != _maxTwist) {
        const glm::vec3 w = _restRotation * Vectors::UNIT_Y;
        twistEnds[0] = glm::angleAxis(_minTwist / 2.0f, w);
        twistEnds[1] = glm::angleAxis(_maxTwist / 2.0f, w);
    }
    const glm::quat twist = averageRotations(2, twistEnds);

    const std::vector<float>& entries = _swingLimit.getEntries();
    const int n = (int)entries.size();
    std::vector<glm::quat> samples;
    samples.reserve(n);
    for (int k = 0; k + 1 < n; ++k) {
        const float alpha = (float)k * TWO_PI / (float)(n - 1);
        const float phi = std::acos(std::min(1.0f, std::max(-1.0f, entries[k])));
        const glm::vec3 v(std::cos(alpha) * std::sin(phi), std::cos(phi), -std::sin(alpha) * std::sin(phi));
        const glm::vec3 axis = glm::cross(Vectors::UNIT_Y, v);
        const float length = glm::length(axis);
        // An entry of 1 allows no swing at all: its sample is the rest direction itself.
        samples.push_back(length > 1.0e-6f ? glm::angleAxis(phi / 2.0f, axis / length)
                                           : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    const glm::quat swing = averageRotations(samples.size(), samples.data());
    return (swing * twist) * _restRotation;
}
