#include <cfloat>
#include <memory>
#include <vector>

#include <QtCore/QFile>

#include <AABox.h>
#include <OctalCode.h>
#include <ReceivedMessage.h>
#include <RegisteredMetaTypes.h>

#include "Octree.h"
#include "OctreeConstants.h"
#include "OctreeUtils.h"
#include "RecurseOctreeOperator.h"
#include "TestHome.h"

namespace {

// An element whose own data is a length byte and that many payload bytes. It trusts the length,
// as a faulty element reader might, so the tree's own checks are what keeps reads in bounds.
class TestElement : public OctreeElement {
public:
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<TestElement>(octalCode);
    }
    int readElementDataFromBuffer(const unsigned char* data, int bytesLeft, ReadBitstreamToTreeParams& args) override {
        if (bytesLeft < 1) {
            return 0;
        }
        const int length = data[0];
        payload = QByteArray((const char*)data + 1, std::min(length, bytesLeft - 1));
        ++args.elementsPerPacket;
        return 1 + length;
    }
    bool deleteApproved() const override { return approved; }
    void calculateAverageFromChildren() override { ++averages; }

    QByteArray payload;
    bool approved{true};
    int averages{0};
};

class TestTree : public Octree {
public:
    explicit TestTree(bool shouldReaverage = true) : Octree(shouldReaverage) { eraseAllOctreeElements(true); }
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<TestElement>(octalCode);
    }
    bool writeToMap(QVariantMap&, const OctreeElementPointer&, bool, bool) override { return true; }
    bool writeToJSON(QString&, const OctreeElementPointer&) override { return true; }
    bool readFromMap(QVariantMap&, bool) override { return false; }
};

class RootDataTree : public TestTree {
public:
    bool rootElementHasData() const override { return true; }
};

TestElement* asTest(const OctreeElementPointer& element) {
    return static_cast<TestElement*>(element.get());
}

QByteArray codeOf(std::initializer_list<int> sections) {
    QByteArray code(1, '\0');
    for (int section : sections) {
        std::unique_ptr<unsigned char[]> child(childOctalCode((const unsigned char*)code.constData(), char(section)));
        code = QByteArray((const char*)child.get(), int(octalCodeByteLength(uint8_t(code[0] + 1))));
    }
    return code;
}

OctreeElementPointer chain(const OctreeElementPointer& from, int levels) {
    OctreeElementPointer element = from;
    for (int i = 0; i < levels; ++i) {
        element = element->addChildAtIndex(i % 8);
    }
    return element;
}

int depthOf(const OctreeElementPointer& element) {
    int deepest = element->getLevel();
    for (int i = 0; i < 8; ++i) {
        if (auto child = element->getChildAtIndex(i)) {
            deepest = std::max(deepest, depthOf(child));
        }
    }
    return deepest;
}

bool countVisit(const OctreeElementPointer&, void* extraData) {
    ++*static_cast<int*>(extraData);
    return true;
}

struct SortedWalk {
    std::vector<int> visited;
};
bool recordVisit(const OctreeElementPointer& element, void* extraData) {
    static_cast<SortedWalk*>(extraData)->visited.push_back(element->getLevel() ? element->getOctalCode()[1] >> 5 : -1);
    return true;
}
// Children 0, 1 and 2 get priorities 2, 1 and 1; child 3 is left out.
float priorityOf(const OctreeElementPointer& element, void*) {
    const float priorities[] = {2.0f, 1.0f, 1.0f, FLT_MAX};
    return priorities[element->getOctalCode()[1] >> 5];
}

class CountingOperator : public RecurseOctreeOperator {
public:
    bool preRecursion(const OctreeElementPointer& element) override {
        ++visits;
        return true;
    }
    bool postRecursion(const OctreeElementPointer& element) override { return true; }
    OctreeElementPointer createChildAt(const OctreeElementPointer& element, int childIndex) override {
        return element->getLevel() < createBelow && childIndex == 1 ? element->addChildAtIndex(childIndex) : nullptr;
    }
    int visits{0};
    int createBelow{0};
};

struct Counters {
    qint64 nodes = qint64(OctreeElement::getNodeCount());
    qint64 leaves = qint64(OctreeElement::getLeafNodeCount());
    qint64 external = qint64(OctreeElement::getExternalChildrenMemoryUsage());
    qint64 octcodes = qint64(OctreeElement::getOctcodeMemoryUsage());
};

} // namespace

class OctreeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cubesOfCodes_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<glm::vec3>("corner");
        QTest::addColumn<float>("edge");
        QTest::newRow("root") << codeOf({}) << glm::vec3(-16384.0f) << 32768.0f;
        QTest::newRow("7") << codeOf({7}) << glm::vec3(0.0f) << 16384.0f;
        QTest::newRow("4") << codeOf({4}) << glm::vec3(0.0f, -16384.0f, -16384.0f) << 16384.0f;
        QTest::newRow("7, 1") << codeOf({7, 1}) << glm::vec3(0.0f, 0.0f, 8192.0f) << 8192.0f;
    }
    void cubesOfCodes() {
        QFETCH(QByteArray, code);
        QFETCH(glm::vec3, corner);
        QFETCH(float, edge);
        TestTree tree;
        OctreeElementPointer element =
            tree.createMissingElement(tree.getRoot(), (const unsigned char*)code.constData());
        QCOMPARE(element->getAACube().getCorner(), corner);
        QCOMPARE(element->getScale(), edge);
        QCOMPARE(QByteArray((const char*)element->getOctalCode(), code.size()), code);
    }

    void childStorageAndCounters() {
        TestTree tree;
        OctreeElementPointer root = tree.getRoot();
        const Counters before;
        OctreeElementPointer two = root->addChildAtIndex(2);
        QVERIFY(!root->hasExternalChildren());
        QCOMPARE(root->getChildAtIndex(2), two);
        QVERIFY(!root->getChildAtIndex(5));
        QCOMPARE(qint64(OctreeElement::getExternalChildrenMemoryUsage()), before.external);

        OctreeElementPointer five = root->addChildAtIndex(5);
        QCOMPARE(root->addChildAtIndex(5), five);
        QVERIFY(root->hasExternalChildren());
        QCOMPARE(root->getChildBitmask(), uint8_t(0x24));
        QCOMPARE(qint64(OctreeElement::getNodeCount()), before.nodes + 2);
        QCOMPARE(qint64(OctreeElement::getLeafNodeCount()), before.leaves + 1);
        QCOMPARE(qint64(OctreeElement::getExternalChildrenMemoryUsage()), before.external + 128);

        root->deleteChildAtIndex(2);
        QCOMPARE(qint64(OctreeElement::getExternalChildrenMemoryUsage()), before.external);
        QCOMPARE(root->getChildAtIndex(5), five);
        QVERIFY(!root->getChildAtIndex(2));
        QVERIFY(root->isParentOf(five));
        QVERIFY(!root->isParentOf(two));
        QVERIFY(!root->isParentOf(nullptr));
        two.reset();
        QCOMPARE(qint64(OctreeElement::getNodeCount()), before.nodes + 1);

        root->deleteChildAtIndex(5);
        five.reset();
        QVERIFY(root->isLeaf());
        QCOMPARE(qint64(OctreeElement::getNodeCount()), before.nodes);
        QCOMPARE(qint64(OctreeElement::getLeafNodeCount()), before.leaves);
    }

    void longCodesLiveOutside() {
        TestTree tree;
        const Counters before;
        OctreeElementPointer eighteen = chain(tree.getRoot(), 18);
        QVERIFY(!eighteen->hasSeparateOctalCode());
        OctreeElementPointer nineteen = eighteen->addChildAtIndex(3);
        QVERIFY(nineteen->hasSeparateOctalCode());
        QCOMPARE(qint64(OctreeElement::getOctcodeMemoryUsage()), before.octcodes + 9);
        tree.eraseAllOctreeElements(true);
        eighteen.reset();
        nineteen.reset();
        QCOMPARE(qint64(OctreeElement::getOctcodeMemoryUsage()), before.octcodes);
        QCOMPARE(qint64(OctreeElement::getNodeCount()), before.nodes);
    }

    void childContaining() {
        TestTree tree;
        const OctreeElementPointer& root = tree.getRoot();
        QCOMPARE(root->getMyChildContaining(glm::vec3(0.0f)), 0);
        QCOMPARE(root->getMyChildContaining(glm::vec3(1.0f, -1.0f, 1.0f)), 5);
        QCOMPARE(root->getMyChildContaining(glm::vec3(20000.0f, 0.0f, 0.0f)), -1);
        QCOMPARE(root->getMyChildContaining(AABox(glm::vec3(1.0f), glm::vec3(2.0f))), 7);
        QCOMPARE(root->getMyChildContaining(AABox(glm::vec3(-1.0f), glm::vec3(2.0f))), -1);
    }

    void findingAndCreatingPaths() {
        TestTree tree;
        const QByteArray code = codeOf({3, 5, 1});
        const unsigned char* bytes = (const unsigned char*)code.constData();
        OctreeElementPointer parent;
        QCOMPARE(tree.nodeForOctalCode(tree.getRoot(), bytes, &parent), tree.getRoot());
        QVERIFY(!parent);
        OctreeElementPointer made = tree.createMissingElement(tree.getRoot(), bytes);
        QCOMPARE(made->getLevel(), 3);
        QCOMPARE(tree.nodeForOctalCode(tree.getRoot(), bytes, &parent), made);
        QVERIFY(parent->isParentOf(made));
        QCOMPARE(tree.createMissingElement(tree.getRoot(), bytes), made);
        // The deepest existing element on the path of a deeper code.
        const QByteArray deeper = codeOf({3, 5, 1, 6});
        QCOMPARE(tree.nodeForOctalCode(tree.getRoot(), (const unsigned char*)deeper.constData(), nullptr), made);
        QCOMPARE(tree.nodeForOctalCode(tree.getRoot(), nullptr, nullptr), tree.getRoot());
    }

    void safeDeepDelete() {
        TestTree tree;
        OctreeElementPointer child = tree.getRoot()->addChildAtIndex(1);
        OctreeElementPointer grandchild = child->addChildAtIndex(4);
        asTest(grandchild)->approved = false;
        QVERIFY(!tree.getRoot()->safeDeepDeleteChildAtIndex(1));
        QCOMPARE(tree.getRoot()->getChildAtIndex(1), child);
        asTest(grandchild)->approved = true;
        QVERIFY(tree.getRoot()->safeDeepDeleteChildAtIndex(1));
        QVERIFY(tree.getRoot()->isLeaf());
        QVERIFY(!tree.getRoot()->safeDeepDeleteChildAtIndex(1));
    }

    // A walk at depth 200 still visits; at 201 it stops.
    void walksStopBelowTheDangerousDepth() {
        TestTree tree;
        chain(tree.getRoot(), 205);
        int visits = 0;
        tree.recurseTreeWithOperation(countVisit, &visits);
        QCOMPARE(visits, 201);

        CountingOperator counting;
        QVERIFY(tree.recurseTreeWithOperator(&counting));
        QCOMPARE(counting.visits, 201);

        SortedWalk sorted;
        QVERIFY(tree.recurseTreeWithOperationSorted(
            recordVisit, [](const OctreeElementPointer&, void*) { return 0.0f; }, &sorted));
        QCOMPARE(int(sorted.visited.size()), 201);
    }

    void sortedWalkOrder() {
        TestTree tree;
        for (int i : {0, 1, 2, 3}) {
            tree.getRoot()->addChildAtIndex(i);
        }
        SortedWalk walk;
        QVERIFY(tree.recurseTreeWithOperationSorted(recordVisit, priorityOf, &walk));
        QCOMPARE(walk.visited, (std::vector<int>{-1, 1, 2, 0}));
    }

    void operatorCreatesChildren() {
        TestTree tree;
        CountingOperator creating;
        creating.createBelow = 3;
        tree.recurseTreeWithOperator(&creating);
        QCOMPARE(creating.visits, 4);
        QCOMPARE(depthOf(tree.getRoot()), 3);
    }

    void reaveraging() {
        TestTree tree;
        std::vector<OctreeElementPointer> elements{tree.getRoot()};
        for (int i = 0; i < 35; ++i) {
            elements.push_back(elements.back()->addChildAtIndex(2));
        }
        tree.reaverageOctreeElements();
        // Levels 0 to 29 are averaged; deeper ones are left alone, and leaves have nothing to average.
        int averaged = 0;
        for (const auto& element : elements) {
            averaged += asTest(element)->averages;
        }
        QCOMPARE(averaged, 30);
        QCOMPARE(asTest(elements[29])->averages, 1);
        QCOMPARE(asTest(elements[30])->averages, 0);

        TestTree still(false);
        still.getRoot()->addChildAtIndex(0);
        still.reaverageOctreeElements();
        QCOMPARE(asTest(still.getRoot())->averages, 0);
    }

    // The recorded section: the root with data for children 0 and 7, child 7 with data for its
    // child 2, then a second subtree at the code 3, 5 with data for its child 1.
    void treeFromRecordedSection() {
        QFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/two-sections.bin");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray section = file.readAll();
        TestTree tree;
        tree.clearDirtyBit();
        ReadBitstreamToTreeParams args(true);
        QVERIFY(tree.readBitstreamToTree((const unsigned char*)section.constData(), section.size(), args));
        QVERIFY(tree.isDirty());
        const OctreeElementPointer& root = tree.getRoot();
        QCOMPARE(root->getChildBitmask(), uint8_t(0x80 | 0x10 | 0x01));
        QCOMPARE(asTest(root->getChildAtIndex(0))->payload, QByteArray("A"));
        QCOMPARE(asTest(root->getChildAtIndex(7))->payload, QByteArray("BC"));
        QCOMPARE(asTest(root->getChildAtIndex(7)->getChildAtIndex(2))->payload, QByteArray("D"));
        const OctreeElementPointer second = root->getChildAtIndex(3)->getChildAtIndex(5);
        QVERIFY(second);
        QCOMPARE(second->getChildBitmask(), uint8_t(0x40));
        QCOMPARE(asTest(second->getChildAtIndex(1))->payload, QByteArray());
        QCOMPARE(args.elementsPerPacket, 4);
    }

    // Without exists masks a record has only its child mask, and nothing is removed; a root with
    // data of its own reads it after its children.
    void sectionWithoutExistsMasks() {
        RootDataTree tree;
        OctreeElementPointer kept = tree.getRoot()->addChildAtIndex(6);
        const QByteArray section = QByteArray::fromHex("00 40 0158 00 025254");
        ReadBitstreamToTreeParams args(false);
        QVERIFY(tree.readBitstreamToTree((const unsigned char*)section.constData(), section.size(), args));
        QCOMPARE(tree.getRoot()->getChildAtIndex(6), kept);
        QCOMPARE(asTest(tree.getRoot()->getChildAtIndex(1))->payload, QByteArray("X"));
        QCOMPARE(asTest(tree.getRoot())->payload, QByteArray("RT"));
    }

    void existsMaskRemovesMissingChildren() {
        TestTree tree;
        OctreeElementPointer doomed = tree.getRoot()->addChildAtIndex(6);
        doomed->addChildAtIndex(0);
        tree.getRoot()->addChildAtIndex(1);
        // Root code, no colour, exists only child 1, no subtrees.
        const QByteArray section = QByteArray::fromHex("00 00 40 00");
        ReadBitstreamToTreeParams args(true);
        QVERIFY(tree.readBitstreamToTree((const unsigned char*)section.constData(), section.size(), args));
        QCOMPARE(tree.getRoot()->getChildBitmask(), uint8_t(0x40));
    }

    // Malformed sections are refused; what came before them stays, nothing after them is applied.
    void malformedSections_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<uint8_t>("rootChildren");
        QTest::addColumn<int>("deepest");
        const QByteArray good = QByteArray::fromHex("00 80 0141 80 00"); // child 0 with data "A"
        QByteArray thirty(1, char(30));
        thirty += QByteArray(12, '\0') + QByteArray::fromHex("000000");
        QTest::newRow("code of 30 sections") << good + thirty << uint8_t(0x80) << 1;
        QTest::newRow("code past the end") << good + QByteArray::fromHex("05ff") << uint8_t(0x80) << 1;
        QTest::newRow("continued count") << good + QByteArray::fromHex("ff0a000000") << uint8_t(0x80) << 1;
        QTest::newRow("child missing from exists") << good + QByteArray::fromHex("00 00 00 20") << uint8_t(0x80) << 1;
        QTest::newRow("data past the end") << good + QByteArray::fromHex("00 02 0941") << uint8_t(0x80) << 1;
        QTest::newRow("masks cut short") << good + QByteArray::fromHex("00 00 ff") << uint8_t(0x80) << 1;
        // Each record names child 0 as the only one, with a subtree, ever deeper.
        QByteArray nested = QByteArray::fromHex("00");
        for (int i = 0; i < 40; ++i) {
            nested += QByteArray::fromHex("00 80 80");
        }
        QTest::newRow("nested too deep") << nested << uint8_t(0x80) << 29;
        // A code 29 levels down whose record still names a child.
        const QByteArray deep =
            codeOf({1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5});
        QTest::newRow("child of a code 29 deep") << deep + QByteArray::fromHex("80 0141") << uint8_t(0x40) << 29;
    }
    void malformedSections() {
        QFETCH(QByteArray, section);
        QFETCH(uint8_t, rootChildren);
        QFETCH(int, deepest);
        TestTree tree;
        ReadBitstreamToTreeParams args(true);
        QVERIFY(!tree.readBitstreamToTree((const unsigned char*)section.constData(), section.size(), args));
        QCOMPARE(tree.getRoot()->getChildBitmask(), rootChildren);
        QCOMPARE(depthOf(tree.getRoot()), deepest);
        QVERIFY(depthOf(tree.getRoot()) <= UNREASONABLY_DEEP_RECURSION);
    }

    void limits() {
        // In double precision the smallest element edge is not 0.
        QVERIFY(SMALLEST_ELEMENT_EDGE > 0.0);
        QVERIFY(SMALLEST_ELEMENT_EDGE < 1e-50);
        QCOMPARE(SMALLEST_REASONABLE_ELEMENT_EDGE, 1.0f / 16384.0f);
        QCOMPARE(distanceForAccuracyAngle(accuracyAngleForDistance(10.0f)), 10.0f);
        QCOMPARE(sizeScaleRatio(8.0f, 1), 1.0f);
    }

    // A plain tree reads no packets and takes no edits; a tree naming its data packet is saved
    // with that packet's version.
    void packetDefaults() {
        TestTree tree;
        QCOMPARE(tree.expectedDataPacketType(), PacketType::Unknown);
        QCOMPARE(tree.expectedVersion(), versionForPacketType(PacketType::Unknown));
        QVERIFY(!tree.handlesEditPacketType(PacketType::EntityEdit));
        const unsigned char edit[4] = {1, 2, 3, 4};
        ReceivedMessage message(*NLPacket::create(PacketType::EntityEdit));
        QCOMPARE(tree.processEditPacketData(message, edit, sizeof(edit), {}), 0);

        struct EntityDataTree : TestTree {
            PacketType expectedDataPacketType() const override { return PacketType::EntityData; }
        } entityTree;
        QCOMPARE(entityTree.expectedVersion(), versionForPacketType(PacketType::EntityData));
        QVERIFY(entityTree.expectedVersion() != tree.expectedVersion());
    }
};

ZORB_TEST_MAIN(OctreeTests)
#include "OctreeTests.moc"
