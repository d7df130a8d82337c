// Animation graphs come from URLs that avatars give: any document must load or fail cleanly, and
// whatever loads must evaluate on a skeleton without reading outside its poses.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <AnimNodeLoader.h>
#include <AnimSkeleton.h>

namespace {
void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

AnimSkeleton::Pointer skeleton() {
    static const char* const names[] = {"Hips",     "Spine",        "Spine1",    "Spine2",        "Neck",
                                        "Head",     "LeftShoulder", "LeftHand",  "RightShoulder", "RightHand",
                                        "LeftFoot", "RightFoot",    "LeftUpLeg", "RightUpLeg"};
    static const int parents[] = {-1, 0, 1, 2, 3, 4, 3, 6, 3, 8, 0, 0, 0, 0};
    zbm::Model model;
    for (int i = 0; i < 14; ++i) {
        zbm::Joint joint;
        joint.name = names[i];
        joint.parentIndex = parents[i];
        joint.translation = glm::vec3(0.0f, 0.1f * i, 0.0f);
        model.joints.push_back(joint);
    }
    static const AnimSkeleton::Pointer result = std::make_shared<AnimSkeleton>(model);
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qInstallMessageHandler(dropMessages);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    AnimNode::Pointer root = AnimNodeLoader::load(bytes, QUrl("https://avatars.example/graphs/graph.json"));
    if (!root) {
        return 0;
    }
    AnimVariantMap vars;
    vars.set("isMoving", true);
    vars.set("moveForwardSpeed", 1.2f);
    vars.set("alpha", 0.5f);
    vars.set("dir", glm::vec3(0.5f, -0.5f, 0.0f));
    vars.addTrigger("sw");
    // Targets for the inverse-kinematics nodes of the seeds, one of them not finite.
    vars.set("leftHandPosition", glm::vec3(0.3f, 0.9f, 0.2f));
    vars.set("headType", 4);
    vars.set("hipsType", 3);
    vars.set("hipsPosition", glm::vec3(std::nanf(""), 0.0f, 0.0f));
    vars.set("leftHandPositionVar", QStringLiteral("leftHandPosition"));
    vars.set("leftFootPoleVector", glm::vec3(0.0f, 0.0f, 1.0f));
    vars.set("splineIKEnabled", true);
    for (int frame = 0; frame < 3; ++frame) {
        if (frame == 1) {
            root->setSkeleton(skeleton());
        }
        AnimContext context;
        AnimVariantMap triggers;
        root->evaluate(vars, context, 1.0f / 60.0f, triggers);
        root->setActive(true);
    }
    return 0;
}
