// Inverse kinematics: a humanoid with six targets per 16-pass solve; the arm chain beside KDL's
// Levenberg-Marquardt solver and the two-bone node beside KDL's Newton-Raphson solver on the same
// chains; the spline functor with 15 inverse lookups beside GSL's adaptive quadrature of the same
// curve; and one joint limit's constrain, with its heap allocations counted.

#include <cmath>
#include <random>

#include <benchmark/benchmark.h>
#include <gsl/gsl_integration.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>

#include "AllocationCounter.h"
#include "AnimDefaultPose.h"
#include "AnimInverseKinematics.h"
#include "AnimTwoBoneIK.h"
#include "CubicHermiteSpline.h"
#include "ElbowConstraint.h"
#include "SwingTwistConstraint.h"
#include "ZBM.h"

namespace {
using namespace animbench;

struct Bone {
    const char* name;
    int parent;
    glm::vec3 translation;
    glm::quat rotation;
};

AnimSkeleton::Pointer skeletonOf(const std::vector<Bone>& bones) {
    zbm::Model model;
    for (const Bone& bone : bones) {
        zbm::Joint joint;
        joint.name = bone.name;
        joint.parentIndex = bone.parent;
        joint.translation = bone.translation;
        joint.rotation = bone.rotation;
        joint.isSkeletonJoint = true;
        model.joints.push_back(joint);
    }
    return std::make_shared<AnimSkeleton>(model);
}

// Bones along +Y of their joints, arms out to the sides, legs down.
AnimSkeleton::Pointer humanoid() {
    const glm::quat id(1, 0, 0, 0);
    const glm::quat left = glm::angleAxis(-1.5707964f, glm::vec3(0, 0, 1));
    const glm::quat right = glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1));
    const glm::quat down = glm::angleAxis(3.1415927f, glm::vec3(0, 0, 1));
    static const AnimSkeleton::Pointer skeleton = skeletonOf({
        {"Hips", -1, {0, 1, 0}, id},
        {"Spine", 0, {0, 0.1f, 0}, id},
        {"Spine1", 1, {0, 0.1f, 0}, id},
        {"Spine2", 2, {0, 0.1f, 0}, id},
        {"Neck", 3, {0, 0.15f, 0}, id},
        {"Head", 4, {0, 0.1f, 0}, id},
        {"LeftShoulder", 3, {0.05f, 0.1f, 0}, left},
        {"LeftArm", 6, {0, 0.1f, 0}, id},
        {"LeftForeArm", 7, {0, 0.25f, 0}, id},
        {"LeftHand", 8, {0, 0.25f, 0}, id},
        {"RightShoulder", 3, {-0.05f, 0.1f, 0}, right},
        {"RightArm", 10, {0, 0.1f, 0}, id},
        {"RightForeArm", 11, {0, 0.25f, 0}, id},
        {"RightHand", 12, {0, 0.25f, 0}, id},
        {"LeftUpLeg", 0, {0.1f, -0.05f, 0}, down},
        {"LeftLeg", 14, {0, 0.45f, 0}, id},
        {"LeftFoot", 15, {0, 0.45f, 0}, id},
        {"RightUpLeg", 0, {-0.1f, -0.05f, 0}, down},
        {"RightLeg", 17, {0, 0.45f, 0}, id},
        {"RightFoot", 18, {0, 0.45f, 0}, id},
    });
    return skeleton;
}

std::shared_ptr<AnimInverseKinematics> ikNode(const std::vector<QString>& joints) {
    auto node = std::make_shared<AnimInverseKinematics>("ik");
    const std::vector<float> flex(10, 1.0f);
    for (const QString& joint : joints) {
        node->addTargetBinding(joint, joint + "Position", joint + "Rotation", joint + "Type", "", 1.0f, flex, "", "",
                               "");
    }
    node->setSkeleton(humanoid());
    return node;
}

glm::vec3 defaultPosition(const char* joint) {
    return humanoid()->getAbsoluteDefaultPose(humanoid()->nameToJointIndex(joint)).trans();
}

void BM_HumanoidSixTargets(benchmark::State& state) {
    auto node = ikNode({"Hips", "Head", "LeftHand", "RightHand", "LeftFoot", "RightFoot"});
    AnimVariantMap vars;
    vars.set("HipsPosition", defaultPosition("Hips") + glm::vec3(0.02f, -0.05f, 0.03f));
    vars.set("HeadPosition", defaultPosition("Head") + glm::vec3(0.05f, -0.03f, 0.08f));
    vars.set("HeadType", (int)IKTarget::Type::Spline);
    vars.set("LeftHandPosition", glm::vec3(0.35f, 1.05f, 0.25f));
    vars.set("RightHandPosition", glm::vec3(-0.4f, 1.5f, 0.2f));
    vars.set("LeftFootPosition", defaultPosition("LeftFoot") + glm::vec3(0.0f, 0.1f, 0.15f));
    vars.set("RightFootPosition", defaultPosition("RightFoot") + glm::vec3(0.0f, 0.0f, -0.1f));
    const AnimPoseVec& under = humanoid()->getRelativeDefaultPoses();
    const AnimContext context;
    AnimVariantMap triggers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node->overlay(vars, context, 1.0f / 60.0f, triggers, under).data());
    }
    state.counters["maxError_mm"] = node->getLastSolveMaxError() * 1000.0f;
    state.counters["avatars_per_11ms"] = benchmark::Counter(state.iterations() * 0.011, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HumanoidSixTargets)->Unit(benchmark::kMicrosecond);

const glm::vec3 ARM_TARGET(0.35f, 1.05f, 0.25f);

void BM_ArmChain_Ours(benchmark::State& state) {
    auto node = ikNode({"LeftHand"});
    AnimVariantMap vars;
    vars.set("LeftHandPosition", ARM_TARGET);
    const AnimPoseVec& under = humanoid()->getRelativeDefaultPoses();
    const AnimContext context;
    AnimVariantMap triggers;
    for (auto _ : state) {
        // Every solve starts from the under-poses, as KDL's starts from zero joint angles.
        node->setSolutionSource(AnimInverseKinematics::SolutionSource::UnderPoses);
        benchmark::DoNotOptimize(node->overlay(vars, context, 1.0f / 60.0f, triggers, under).data());
    }
    state.counters["error_mm"] = node->getLastSolveMaxError() * 1000.0f;
}
BENCHMARK(BM_ArmChain_Ours)->Unit(benchmark::kMicrosecond);

// The same pivots (spine to forearm) as ball joints of three revolute axes each, without limits.
KDL::Chain armChain() {
    const char* const pivots[] = {"Spine", "Spine1", "Spine2", "LeftShoulder", "LeftArm", "LeftForeArm", "LeftHand"};
    KDL::Chain chain;
    for (int i = 0; i + 1 < 7; ++i) {
        const glm::vec3 offset = defaultPosition(pivots[i + 1]) - defaultPosition(pivots[i]);
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ)));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY)));
        chain.addSegment(
            KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(offset.x, offset.y, offset.z))));
    }
    return chain;
}

void BM_ArmChain_KDL_LMA(benchmark::State& state) {
    const KDL::Chain chain = armChain();
    Eigen::Matrix<double, 6, 1> weights;
    weights << 1, 1, 1, 0, 0, 0;
    KDL::ChainIkSolverPos_LMA solver(chain, weights, 1e-3, 500);
    const glm::vec3 target = ARM_TARGET - defaultPosition("Spine");
    const KDL::Frame goal(KDL::Vector(target.x, target.y, target.z));
    KDL::JntArray start(chain.getNrOfJoints()), result(chain.getNrOfJoints());
    int status = 0;
    for (auto _ : state) {
        status = solver.CartToJnt(start, goal, result);
        benchmark::DoNotOptimize(result.data.data());
    }
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::Frame reached;
    fk.JntToCart(result, reached);
    state.counters["error_mm"] = (reached.p - goal.p).Norm() * 1000.0;
    state.counters["status"] = status;
}
BENCHMARK(BM_ArmChain_KDL_LMA)->Unit(benchmark::kMicrosecond);

// A limb of 0.3 m and 0.25 m bones; targets reachable by both solvers.
std::vector<glm::vec3> limbTargets(const KDL::Chain& chain, std::vector<KDL::Frame>* frames) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-1.2, 1.2);
    KDL::ChainFkSolverPos_recursive fk(chain);
    std::vector<glm::vec3> targets;
    for (int i = 0; i < 64; ++i) {
        KDL::JntArray q(3);
        q(0) = angle(random);
        q(1) = angle(random);
        q(2) = 0.3 + std::fabs(angle(random));
        KDL::Frame frame;
        fk.JntToCart(q, frame);
        frames->push_back(frame);
        targets.emplace_back((float)frame.p.x(), (float)frame.p.y(), (float)frame.p.z());
    }
    return targets;
}

KDL::Chain limbChain() {
    KDL::Chain chain;
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ)));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0, 0.3, 0))));
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0.25, 0))));
    return chain;
}

void BM_TwoBone_Ours(benchmark::State& state) {
    const glm::quat id(1, 0, 0, 0);
    const auto skeleton =
        skeletonOf({{"Base", -1, {0, 0, 0}, id}, {"Mid", 0, {0, 0.3f, 0}, id}, {"Tip", 1, {0, 0.25f, 0}, id}});
    auto node = std::make_shared<AnimTwoBoneIK>("arm", 1.0f, true, 0.0f, "Base", "Mid", "Tip", glm::vec3(0, 0, 1), "",
                                                "", "", "positionVarName");
    node->addChild(std::make_shared<AnimDefaultPose>("under"));
    node->setSkeleton(skeleton);
    std::vector<KDL::Frame> frames;
    const std::vector<glm::vec3> targets = limbTargets(limbChain(), &frames);
    AnimVariantMap vars;
    vars.set("positionVarName", QStringLiteral("target"));
    const AnimContext context;
    AnimVariantMap triggers;
    size_t i = 0;
    double error = 0.0;
    for (auto _ : state) {
        vars.set("target", targets[i++ % targets.size()]);
        const AnimPoseVec& poses = node->evaluate(vars, context, 1.0f / 60.0f, triggers);
        benchmark::DoNotOptimize(poses.data());
    }
    for (const glm::vec3& target : targets) {
        vars.set("target", target);
        const AnimPoseVec& poses = node->evaluate(vars, context, 1.0f / 60.0f, triggers);
        error = std::max(error, (double)glm::distance(skeleton->getAbsolutePose(2, poses).trans(), target));
    }
    state.counters["maxError_mm"] = error * 1000.0;
}
BENCHMARK(BM_TwoBone_Ours)->Unit(benchmark::kMicrosecond);

void BM_TwoBone_KDL_NR_JL(benchmark::State& state) {
    const KDL::Chain chain = limbChain();
    std::vector<KDL::Frame> frames;
    limbTargets(chain, &frames);
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::ChainIkSolverVel_pinv velocity(chain);
    KDL::JntArray lower(3), upper(3);
    for (int j = 0; j < 3; ++j) {
        lower(j) = -3.1415927;
        upper(j) = 3.1415927;
    }
    KDL::ChainIkSolverPos_NR_JL solver(chain, lower, upper, fk, velocity, 100, 1e-5);
    KDL::JntArray start(3), result(3);
    start(2) = 0.5;
    size_t i = 0;
    double error = 0.0;
    for (auto _ : state) {
        const KDL::Frame& goal = frames[i++ % frames.size()];
        solver.CartToJnt(start, goal, result);
        benchmark::DoNotOptimize(result.data.data());
    }
    for (const KDL::Frame& goal : frames) {
        solver.CartToJnt(start, goal, result);
        KDL::Frame reached;
        fk.JntToCart(result, reached);
        error = std::max(error, (reached.p - goal.p).Norm());
    }
    state.counters["maxError_mm"] = error * 1000.0;
}
BENCHMARK(BM_TwoBone_KDL_NR_JL)->Unit(benchmark::kMicrosecond);

struct Curve {
    glm::quat tipRotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 0, 1)));
    glm::vec3 tipPosition{0.1f, 0.6f, 0.05f};
    glm::quat baseRotation = glm::angleAxis(-0.3f, glm::vec3(0, 0, 1));
    glm::vec3 basePosition{0.0f, 0.0f, 0.0f};
};

double speed(double t, void* params) {
    const auto* spline = static_cast<const CubicHermiteSplineFunctorWithArcLength*>(params);
    return glm::length(spline->d((float)t));
}

double gslLength(const CubicHermiteSplineFunctorWithArcLength& spline, gsl_integration_workspace* workspace,
                 double t = 1.0) {
    gsl_function f;
    f.function = speed;
    f.params = const_cast<CubicHermiteSplineFunctorWithArcLength*>(&spline);
    double result = 0.0, error = 0.0;
    gsl_integration_qag(&f, 0.0, t, 1e-9, 1e-7, 1000, GSL_INTEG_GAUSS21, workspace, &result, &error);
    return result;
}

// The parameter at arc length s by Newton's method on the quadrature (the speed is the derivative).
double gslInverse(const CubicHermiteSplineFunctorWithArcLength& spline, gsl_integration_workspace* workspace, double s,
                  double total) {
    double t = s / total;
    for (int i = 0; i < 8; ++i) {
        const double step = (gslLength(spline, workspace, t) - s) / std::max(1e-9, speed(t, (void*)&spline));
        t = std::min(1.0, std::max(0.0, t - step));
        if (std::fabs(step) < 1e-6) {
            break;
        }
    }
    return t;
}

void BM_Spline_BuildAnd15Lookups(benchmark::State& state) {
    const Curve c;
    float sum = 0.0f;
    CubicHermiteSplineFunctorWithArcLength last;
    for (auto _ : state) {
        CubicHermiteSplineFunctorWithArcLength spline(c.tipRotation, c.tipPosition, c.baseRotation, c.basePosition);
        const float total = spline.arcLength(1.0f);
        for (int i = 1; i <= 15; ++i) {
            sum += spline.arcLengthInverse(total * (float)i / 16.0f);
        }
        last = spline;
    }
    benchmark::DoNotOptimize(sum);
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(1000);
    const double reference = gslLength(last, workspace);
    gsl_integration_workspace_free(workspace);
    state.counters["lengthError_pct"] = std::fabs(last.arcLength(1.0f) - reference) / reference * 100.0;
}
BENCHMARK(BM_Spline_BuildAnd15Lookups);

void BM_Spline_GSL_qag(benchmark::State& state) {
    const Curve c;
    const CubicHermiteSplineFunctorWithArcLength spline(c.tipRotation, c.tipPosition, c.baseRotation, c.basePosition);
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(1000);
    double sum = 0.0;
    for (auto _ : state) {
        sum += gslLength(spline, workspace);
    }
    benchmark::DoNotOptimize(sum);
    gsl_integration_workspace_free(workspace);
}
BENCHMARK(BM_Spline_GSL_qag);

// The same work as the functor's: the length, then 15 parameters at given lengths.
void BM_Spline_GSL_qag_15Inverses(benchmark::State& state) {
    const Curve c;
    const CubicHermiteSplineFunctorWithArcLength spline(c.tipRotation, c.tipPosition, c.baseRotation, c.basePosition);
    gsl_integration_workspace* workspace = gsl_integration_workspace_alloc(1000);
    double sum = 0.0;
    for (auto _ : state) {
        const double total = gslLength(spline, workspace);
        for (int i = 1; i <= 15; ++i) {
            sum += gslInverse(spline, workspace, total * i / 16.0, total);
        }
    }
    benchmark::DoNotOptimize(sum);
    // How far the functor's table lookups land from the quadrature's parameters.
    const double total = gslLength(spline, workspace);
    double worst = 0.0;
    for (int i = 1; i <= 15; ++i) {
        const double t = gslInverse(spline, workspace, total * i / 16.0, total);
        worst = std::max(worst, std::fabs(spline.arcLengthInverse((float)(total * i / 16.0)) - t));
    }
    gsl_integration_workspace_free(workspace);
    state.counters["maxParameterError"] = worst;
}
BENCHMARK(BM_Spline_GSL_qag_15Inverses);

template <typename Limit>
void constrainLoop(benchmark::State& state, const Limit& limit) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::vector<glm::quat> rotations;
    for (int i = 0; i < 1024; ++i) {
        rotations.push_back(
            glm::normalize(glm::quat(component(random), component(random), component(random), component(random))));
    }
    size_t i = 0;
    allocations = 0;
    countingAllocations = true;
    for (auto _ : state) {
        glm::quat q = rotations[i++ & 1023];
        benchmark::DoNotOptimize(limit.constrain(q));
        benchmark::DoNotOptimize(q);
    }
    countingAllocations = false;
    state.counters["allocs_per_call"] = (double)allocations.load() / (double)state.iterations();
}

void BM_Constrain_Elbow(benchmark::State& state) {
    ElbowConstraint elbow;
    elbow.setAxis(glm::vec3(0, 0, 1));
    elbow.setAngleRange(0.0f, 2.8797934f);
    constrainLoop(state, elbow);
}
BENCHMARK(BM_Constrain_Elbow);

void BM_Constrain_SwingTwist(benchmark::State& state) {
    SwingTwistConstraint limit;
    limit.setTwistRange(-0.5f, 0.5f);
    limit.setSwingMinDots({0.9f, 0.5f, 0.2f, 0.7f, 0.95f, 0.6f, 0.4f, 0.8f});
    constrainLoop(state, limit);
}
BENCHMARK(BM_Constrain_SwingTwist);

} // namespace

BENCHMARK_MAIN();
