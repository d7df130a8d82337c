#pragma once

// The jobs that turn camera views into workload views: SetupViews picks the views and gives them
// the configured region distances; ControlViews adapts the distances to the update's time budget.

#include <array>
#include <cstdint>
#include <vector>

#include <QtCore/QVariantList>
#include <glm/vec2.hpp>

#include "Engine.h"
#include "View.h"

namespace workload {

class SetupViewsConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(float r1Front READ getR1Front WRITE setR1Front)
    Q_PROPERTY(float r1Back READ getR1Back WRITE setR1Back)
    Q_PROPERTY(float r2Front READ getR2Front WRITE setR2Front)
    Q_PROPERTY(float r2Back READ getR2Back WRITE setR2Back)
    Q_PROPERTY(float r3Front READ getR3Front WRITE setR3Front)
    Q_PROPERTY(float r3Back READ getR3Back WRITE setR3Back)
    Q_PROPERTY(bool freezeViews MEMBER freezeViews)
    Q_PROPERTY(bool useAvatarView MEMBER useAvatarView)
    Q_PROPERTY(bool forceViewHorizontal MEMBER forceViewHorizontal)
    Q_PROPERTY(bool simulateSecondaryCamera MEMBER simulateSecondaryCamera)

public:
    float getR1Front() const { return data.r1Front; }
    float getR1Back() const { return data.r1Back; }
    float getR2Front() const { return data.r2Front; }
    float getR2Back() const { return data.r2Back; }
    float getR3Front() const { return data.r3Front; }
    float getR3Back() const { return data.r3Back; }
    // Distances size the regions every object is tested against: negative or non-finite values
    // (scripts reach these) are refused and the old value kept.
    void setR1Front(float value) { setDistance(data.r1Front, value); }
    void setR1Back(float value) { setDistance(data.r1Back, value); }
    void setR2Front(float value) { setDistance(data.r2Front, value); }
    void setR2Back(float value) { setDistance(data.r2Back, value); }
    void setR3Front(float value) { setDistance(data.r3Front, value); }
    void setR3Back(float value) { setDistance(data.r3Back, value); }

    struct Data {
        float r1Back{100.0f};
        float r1Front{1600.0f};
        float r2Back{150.0f};
        float r2Front{10000.0f};
        float r3Back{250.0f};
        float r3Front{16000.0f};
    } data;
    bool freezeViews{false};
    bool useAvatarView{false};
    bool forceViewHorizontal{false};
    bool simulateSecondaryCamera{false};

Q_SIGNALS:
    void dirty();

private:
    static void setDistance(float& field, float value);
};

class SetupViews {
public:
    using Config = SetupViewsConfig;
    using Input = Views;
    using Output = Views;
    using JobModel = Job::Model<SetupViews, Config, Input, Output>;

    void configure(const Config& config);
    void run(const WorkloadContextPointer& context, const Input& inputs, Output& outputs);

private:
    Config::Data _data;
    bool _freezeViews{false};
    bool _useAvatarView{false};
    bool _forceViewHorizontal{false};
    bool _simulateSecondaryCamera{false};
    Views _views;
};

class ControlViewsConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool regulateViewRanges READ regulateViewRanges WRITE setRegulateViewRanges NOTIFY dirty)
    Q_PROPERTY(float r1Timing READ r1Timing NOTIFY dirty)
    Q_PROPERTY(float r2Timing READ r2Timing NOTIFY dirty)
    Q_PROPERTY(float r3Timing READ r3Timing NOTIFY dirty)
    Q_PROPERTY(float r1RangeBack READ r1RangeBack NOTIFY dirty)
    Q_PROPERTY(float r2RangeBack READ r2RangeBack NOTIFY dirty)
    Q_PROPERTY(float r3RangeBack READ r3RangeBack NOTIFY dirty)
    Q_PROPERTY(float r1RangeFront READ r1RangeFront NOTIFY dirty)
    Q_PROPERTY(float r2RangeFront READ r2RangeFront NOTIFY dirty)
    Q_PROPERTY(float r3RangeFront READ r3RangeFront NOTIFY dirty)

public:
    struct Export {
        float timings[3]{0.0f, 0.0f, 0.0f};
        glm::vec2 ranges[3]{glm::vec2(0.0f), glm::vec2(0.0f), glm::vec2(0.0f)};
    };

    bool regulateViewRanges() const { return _regulateViewRanges; }
    void setRegulateViewRanges(bool use) {
        _regulateViewRanges = use;
        Q_EMIT dirty();
    }
    float r1Timing() const { return data.timings[0]; }
    float r2Timing() const { return data.timings[1]; }
    float r3Timing() const { return data.timings[2]; }
    float r1RangeBack() const { return data.ranges[0].x; }
    float r2RangeBack() const { return data.ranges[1].x; }
    float r3RangeBack() const { return data.ranges[2].x; }
    float r1RangeFront() const { return data.ranges[0].y; }
    float r2RangeFront() const { return data.ranges[1].y; }
    float r3RangeFront() const { return data.ranges[2].y; }

    Export data;
    std::vector<double> timings{6.0, 2.0};

public Q_SLOTS:
    QVariantList getTimings() const;

Q_SIGNALS:
    void dirty();

private:
    bool _regulateViewRanges{true};
};

// Grows a (back, front) pair while the measured time stays under budget and shrinks it while over,
// smoothed over about half a second and held still inside the measurement's noise.
struct Regulator {
    using Timing_ns = int64_t;

    Regulator() = default;
    Regulator(const glm::vec2& minRange, const glm::vec2& maxRange, const glm::vec2& relativeStepDown,
              const glm::vec2& relativeStepUp)
        : _minRange(minRange), _maxRange(maxRange), _relativeStepDown(relativeStepDown),
          _relativeStepUp(relativeStepUp) {}

    glm::vec2 run(Timing_ns deltaTime, Timing_ns measuredTime, const glm::vec2& current);
    glm::vec2 clamp(const glm::vec2& range) const;

    glm::vec2 _minRange{0.0f};
    glm::vec2 _maxRange{0.0f};
    glm::vec2 _relativeStepDown{0.11f};
    glm::vec2 _relativeStepUp{0.09f};
    Timing_ns _budget{2000000};
    float _measuredAverage{2000000.0f};
    float _measuredNoiseSquared{0.0f};
};

class ControlViews {
public:
    using Config = ControlViewsConfig;
    using Input = task::VaryingSet2<Views, std::vector<uint64_t>>;
    using Output = Views;
    using JobModel = Job::Model<ControlViews, Config, Input, Output>;

    static const glm::vec2 MIN_VIEW_BACK_FRONTS[3];
    static const glm::vec2 MAX_VIEW_BACK_FRONTS[3];

    ControlViews();
    void configure(const Config& config);
    void run(const WorkloadContextPointer& context, const Input& inputs, Output& outputs);

private:
    void regulateViews(Views& views, const std::vector<uint64_t>& timings);

    std::array<glm::vec2, 3> _regionBackFronts;
    bool _regulateViewRanges{true};
    std::array<Regulator, 3> _regulators;
    Config::Export _dataExport;
    std::vector<double> _timings{6.0, 2.0};
};

} // namespace workload
