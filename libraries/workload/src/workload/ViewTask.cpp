#include "ViewTask.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QLoggingCategory>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "DependencyManager.h"
#include "TraceCategories.h"
#include "Tracer.h"

namespace workload {

namespace {
// The R1 minimum front, squared: closer than that the avatar view adds nothing to the camera's.
constexpr float MIN_AVATAR_CAMERA_DISTANCE_SQUARED = 16.0f;
constexpr float SECONDARY_CAMERA_OFFSET = 20.0f;

glm::vec3 horizontalDirection(const View& view) {
    const glm::vec3 flat(view.direction_far.x, 0.0f, view.direction_far.z);
    const float length = glm::length(flat);
    return length > 0.0f ? flat / length : glm::vec3(0.0f, 0.0f, -1.0f);
}

void traceFront(const char* name, const char* key, float front) {
    if (!tracingEnabled() || !traceWorkload().isDebugEnabled()) {
        return;
    }
    if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
        tracer->traceEvent(traceWorkload(), QString::fromLatin1(name), 'C', QString(),
                           {{QString::fromLatin1(key), double(front)}});
    }
}
} // namespace

void SetupViewsConfig::setDistance(float& field, float value) {
    if (std::isfinite(value) && value >= 0.0f) {
        field = value;
    }
}

void SetupViews::configure(const Config& config) {
    auto lock = config.lockValues();
    _data = config.data;
    _freezeViews = config.freezeViews;
    _useAvatarView = config.useAvatarView;
    _forceViewHorizontal = config.forceViewHorizontal;
    _simulateSecondaryCamera = config.simulateSecondaryCamera;
}

void SetupViews::run(const WorkloadContextPointer&, const Input& inputs, Output& outputs) {
    if (!_freezeViews) {
        _views = inputs;
    }
    outputs.clear();
    if (_views.size() <= 1) {
        outputs = _views;
    } else if (_useAvatarView) {
        outputs.push_back(_views[0]);
        outputs.insert(outputs.end(), _views.begin() + 2, _views.end());
    } else {
        const glm::vec3 separation = glm::vec3(_views[0].origin) - glm::vec3(_views[1].origin);
        if (glm::dot(separation, separation) < MIN_AVATAR_CAMERA_DISTANCE_SQUARED) {
            outputs.assign(_views.begin() + 1, _views.end());
        } else {
            outputs = _views;
        }
    }

    if (!outputs.empty() && _forceViewHorizontal) {
        const auto flat = horizontalDirection(outputs[0]);
        outputs[0].direction_far = glm::vec4(flat, outputs[0].direction_far.w);
    }
    if (!outputs.empty() && _simulateSecondaryCamera) {
        const auto h = horizontalDirection(outputs[0]);
        const auto side = glm::normalize(glm::vec3(h.z, 0.0f, -h.x));
        View secondary = outputs[0];
        secondary.origin = glm::vec4(glm::vec3(outputs[0].origin) - SECONDARY_CAMERA_OFFSET * side, secondary.origin.w);
        secondary.direction_far = glm::vec4(-side, secondary.direction_far.w);
        outputs.insert(outputs.begin() + 1, secondary);
    }

    const glm::vec2 backFronts[3] = {
        {_data.r1Back, _data.r1Front}, {_data.r2Back, _data.r2Front}, {_data.r3Back, _data.r3Front}};
    for (auto& view : outputs) {
        view.setRegionBackFronts(backFronts);
    }
}

QVariantList ControlViewsConfig::getTimings() const {
    QVariantList list;
    for (const auto value : timings) {
        list.append(value);
    }
    return list;
}

glm::vec2 Regulator::run(Timing_ns deltaTime, Timing_ns measuredTime, const glm::vec2& current) {
    const float blend = std::min(1.0f, float(deltaTime) / 500000000.0f);
    const float measured = float(measuredTime);
    _measuredAverage = measured * blend + (1.0f - blend) * _measuredAverage;
    const float deviation = measured - _measuredAverage;
    _measuredNoiseSquared = deviation * deviation * blend + (1.0f - blend) * _measuredNoiseSquared;
    const float noise = std::sqrt(_measuredNoiseSquared);

    const float offset = float(_budget) - _measuredAverage;
    const float magnitude = std::abs(offset);
    // A zero first delta leaves both noise and offset at 0: no evidence, so no change (and no 0/0).
    if (!(noise <= magnitude) || (noise == 0.0f && magnitude == 0.0f)) {
        return current;
    }
    const glm::vec2 step = offset >= 0.0f ? _relativeStepUp : -_relativeStepDown;
    const float gain = noise > 0.0f ? std::min(1.0f, (magnitude - noise) / noise) : 1.0f;
    const glm::vec2 next = current * (glm::vec2(1.0f) + gain * step);
    if (!std::isfinite(next.x) || !std::isfinite(next.y)) {
        return current;
    }
    return next;
}

glm::vec2 Regulator::clamp(const glm::vec2& range) const {
    return glm::clamp(range, _minRange, _maxRange);
}

const glm::vec2 ControlViews::MIN_VIEW_BACK_FRONTS[3] = {{3.0f, 4.0f}, {6.0f, 8.0f}, {9.0f, 12.0f}};
const glm::vec2 ControlViews::MAX_VIEW_BACK_FRONTS[3] = {{100.0f, 1600.0f}, {150.0f, 10000.0f}, {250.0f, 16000.0f}};

ControlViews::ControlViews() {
    for (size_t i = 0; i < 3; ++i) {
        _regionBackFronts[i] = MIN_VIEW_BACK_FRONTS[i];
        _regulators[i] =
            Regulator(MIN_VIEW_BACK_FRONTS[i], MAX_VIEW_BACK_FRONTS[i], glm::vec2(0.11f), glm::vec2(0.09f));
    }
}

void ControlViews::configure(const Config& config) {
    _regulateViewRanges = config.regulateViewRanges();
}

void ControlViews::run(const WorkloadContextPointer& context, const Input& inputs, Output& outputs) {
    const auto& views = inputs.get<0>();
    const auto& timings = inputs.get<1>();
    outputs = views;

    if (_regulateViewRanges && !timings.empty()) {
        regulateViews(outputs, timings);
    }
    bool exported = false;
    if (!outputs.empty()) {
        for (int i = 0; i < 3; ++i) {
            _dataExport.ranges[i] = outputs[0].getRegionBackFront(i);
        }
        exported = true;
    }
    // Six entries are expected; a shorter list reads as zeros rather than past its end.
    const auto entry = [&timings](size_t i) { return i < timings.size() ? timings[i] : uint64_t(0); };
    if (!timings.empty()) {
        _dataExport.timings[0] = _dataExport.timings[1] = float(double(entry(2) + entry(3)) / 1000000.0);
        _dataExport.timings[2] = float(double(entry(4)) / 1000000.0);
        exported = true;
    }
    auto* config = static_cast<Config*>(context->jobConfig.get());
    if (exported && config) {
        {
            auto lock = config->lockValues();
            config->data = _dataExport;
            if (config->timings != _timings) {
                config->timings = _timings;
            }
        }
        Q_EMIT config->dirty();
    }
}

void ControlViews::regulateViews(Views& views, const std::vector<uint64_t>& timings) {
    const auto entry = [&timings](size_t i) { return i < timings.size() ? int64_t(timings[i]) : int64_t(0); };
    const auto deltaTime = entry(5);
    auto& r1 = _regionBackFronts[0];
    auto& r2 = _regionBackFronts[1];
    auto& r3 = _regionBackFronts[2];
    r1 = _regulators[0].run(deltaTime, entry(2) + entry(3), r1);
    traceFront("R1Front", "R1", r1.y);
    r2 = _regulators[1].run(deltaTime, entry(2) + entry(3), r2);
    traceFront("R2Front", "R2", r2.y);
    r3 = _regulators[2].run(deltaTime, entry(4), r3);
    traceFront("R3Front", "R3", r3.y);

    const auto& c1 = _regulators[0];
    const auto& c2 = _regulators[1];
    const auto& c3 = _regulators[2];
    r2.x = c2.clamp({std::min(r3.x - 1.0f, r2.x), 0.0f}).x;
    r2.y = c2.clamp({0.0f, std::min(r3.y - 2.0f, r2.y)}).y;
    r1.x = c1.clamp({std::min(r2.x - 1.0f, r1.x), 0.0f}).x;
    r1.y = c1.clamp({0.0f, std::min(r2.y - 2.0f, r1.y)}).y;
    r2.x = c2.clamp({std::max(r1.x + 1.0f, r2.x), 0.0f}).x;
    r2.y = c2.clamp({0.0f, std::max(r1.y + 2.0f, r2.y)}).y;
    r3.y = c3.clamp({0.0f, std::max(r2.y + 2.0f, r3.y)}).y;
    r3.x = c3.clamp({std::max(r2.x + 1.0f, r3.x), 0.0f}).x;

    for (auto& view : views) {
        view.setRegionBackFronts(_regionBackFronts.data());
    }
}

} // namespace workload
