#include "AnimDefaultPose.h"
#include "AnimNode.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;

namespace {
// Records what reached it.
class ProbeNode : public AnimNode {
public:
    explicit ProbeNode(const QString& id) : AnimNode(AnimNode::Type::Clip, id) {}
    const AnimPoseVec& evaluate(const AnimVariantMap&, const AnimContext&, float,
                                AnimVariantMap& triggersOut) override {
        ++evaluations;
        processOutputJoints(triggersOut);
        return poses;
    }
    int evaluations{0};
    int activations{0};
    int skeletonsBound{0};
    float frame{-1.0f};
    AnimPoseVec poses;

protected:
    void setActiveInternal(bool active) override { activations += active ? 1 : 0; }
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override {
        ++skeletonsBound;
        AnimNode::setSkeletonInternal(std::move(skeleton));
    }
    void setCurrentFrameInternal(float value) override { frame = value; }
    const AnimPoseVec& getPosesInternal() const override { return poses; }
};

struct Tree {
    std::shared_ptr<ProbeNode> root = std::make_shared<ProbeNode>("root");
    std::shared_ptr<ProbeNode> child = std::make_shared<ProbeNode>("child");
    std::shared_ptr<ProbeNode> grandchild = std::make_shared<ProbeNode>("grandchild");
    Tree() {
        root->addChild(child);
        child->addChild(grandchild);
    }
};
} // namespace

class AnimNodeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reachOfTreeOperations() {
        Tree tree;
        tree.root->setActive(true);
        QCOMPARE(tree.root->activations, 1);
        QCOMPARE(tree.child->activations, 1);
        QCOMPARE(tree.grandchild->activations, 0);

        tree.root->setCurrentFrame(4.0f);
        QCOMPARE(tree.child->frame, 4.0f);
        QCOMPARE(tree.grandchild->frame, -1.0f);

        const auto skeleton = humanoidSkeleton();
        tree.root->setSkeleton(skeleton);
        QCOMPARE(tree.grandchild->skeletonsBound, 1);
        QCOMPARE(tree.grandchild->getSkeleton(), skeleton);

        QCOMPARE(tree.grandchild->getParent(), std::static_pointer_cast<AnimNode>(tree.child));
        QVERIFY(!tree.root->getParent());
        QCOMPARE(tree.root->findByName("grandchild"), std::static_pointer_cast<AnimNode>(tree.grandchild));
        QVERIFY(!tree.root->findByName("nobody"));
        QCOMPARE(tree.root->findFirstOfClass<AnimDefaultPose>(), nullptr);
        QVERIFY(!tree.root->getChild(5));
    }

    void replaceChild() {
        Tree tree;
        const auto skeleton = humanoidSkeleton();
        tree.root->setSkeleton(skeleton);

        auto stranger = std::make_shared<ProbeNode>("stranger");
        auto replacement = std::make_shared<ProbeNode>("replacement");
        tree.root->replaceChild(stranger, replacement);
        QCOMPARE(tree.root->getChild(0), std::static_pointer_cast<AnimNode>(tree.child));
        QVERIFY(!replacement->getParent());

        auto replacementChild = std::make_shared<ProbeNode>("replacementChild");
        replacement->addChild(replacementChild);
        tree.root->replaceChild(tree.child, replacement);
        QCOMPARE(tree.root->getChild(0), std::static_pointer_cast<AnimNode>(replacement));
        QCOMPARE(replacement->getParent(), std::static_pointer_cast<AnimNode>(tree.root));
        QCOMPARE(replacementChild->getSkeleton(), skeleton);
        QVERIFY(!tree.child->getParent());
        QCOMPARE(tree.root->getChildCount(), 1);
    }

    void addChildNeedsASharedOwner() {
        ProbeNode unowned("unowned");
        bool threw = false;
        try {
            unowned.addChild(std::make_shared<ProbeNode>("child"));
        } catch (const std::bad_weak_ptr&) {
            threw = true;
        }
        QVERIFY(threw);
    }

    void outputJoints() {
        auto node = std::make_shared<ProbeNode>("probe");
        node->addOutputJoint("Head");
        node->addOutputJoint("Tail");
        AnimVariantMap triggers;
        node->evaluate({}, {}, 0.0f, triggers);
        QVERIFY(triggers.getMap().empty()); // no skeleton yet

        const auto skeleton = humanoidSkeleton();
        node->setSkeleton(skeleton);
        node->poses = skeleton->getRelativeDefaultPoses();
        node->poses[jointIndex("Neck")].rot() = glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
        node->evaluate({}, {}, 0.0f, triggers);
        const AnimPose head = skeleton->getAbsolutePose(jointIndex("Head"), node->poses);
        QVERIFY(sameRotation(triggers.lookup("probeHeadRotation", glm::quat()), head.rot(), 1e-6f));
        QVERIFY(close(triggers.lookup("probeHeadPosition", glm::vec3()), head.trans(), 1e-6f));
        QCOMPARE((int)triggers.getMap().size(), 2); // the missing joint publishes nothing
    }

    void defaultPose() {
        auto node = std::make_shared<AnimDefaultPose>("rest");
        AnimVariantMap triggers;
        QVERIFY(node->evaluate({}, {}, 0.1f, triggers).empty());
        const auto skeleton = humanoidSkeleton();
        node->setSkeleton(skeleton);
        node->addOutputJoint("Head");
        const AnimPoseVec& poses = node->evaluate({}, {}, 0.1f, triggers);
        QCOMPARE(poses.size(), skeleton->getRelativeDefaultPoses().size());
        QVERIFY(close(triggers.lookup("restHeadPosition", glm::vec3()),
                      skeleton->getAbsoluteDefaultPose(jointIndex("Head")).trans(), 1e-6f));
        QCOMPARE(node->getType(), AnimNode::Type::DefaultPose);
    }

    void contextDebugRecords() {
        AnimContext context;
        QCOMPARE(context.getDebugAlpha("x"), 1.0f);
        context.setDebugAlpha("x", 0.25f, AnimNode::Type::Overlay);
        QCOMPARE(context.getDebugAlpha("x"), 0.25f);
        QCOMPARE(context.getDebugAlphaMap().at("x").first, AnimNode::Type::Overlay);
    }
};

ZORB_TEST_MAIN(AnimNodeTests)
#include "AnimNodeTests.moc"
