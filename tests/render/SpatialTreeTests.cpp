// The spatial tree: locations, the small bit, pruning, level-of-detail clamping, and selection with
// culling against a brute-force test of every item.

#include <cmath>
#include <random>

#include <QtTest/QtTest>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "TestHome.h"
#include "TestPayload.h"
#include "render/CullTask.h"
#include "render/Scene.h"

using namespace render;
using zorb::test::makePayload;

Q_DECLARE_METATYPE(AABox)

namespace {

constexpr uint32_t SHAPE = 1;

enum Lens { PERSPECTIVE, ORTHOGRAPHIC, OTHER };

ViewFrustum makeFrustum(const glm::vec3& position, const glm::quat& orientation, float fov = 60.0f,
                        float farClip = 500.0f) {
    ViewFrustum frustum;
    frustum.setPosition(position);
    frustum.setOrientation(orientation);
    frustum.setProjection(fov, 1.0f, 0.1f, farClip);
    frustum.calculate();
    return frustum;
}

struct Fixture {
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    RenderArgs args;
    RenderContextPointer context = std::make_shared<RenderContext>();
    Fixture() {
        context->_scene = scene;
        context->args = &args;
    }
    ItemID add(uint32_t key, const glm::vec3& corner, float size) {
        const auto id = scene->allocateID();
        Transaction transaction;
        transaction.resetItem(id, makePayload(key, corner, size));
        scene->enqueueTransaction(transaction);
        return id;
    }
    void flush() {
        scene->enqueueFrame();
        scene->processTransactionQueue();
    }
};

// Cell selection written the plain way, recursively from each cell's own tests: the order and
// membership every selection must reproduce.
struct ReferenceSelection {
    Octree::Indices insideCells, insideBricks, partialCells, partialBricks;

    void visit(const Octree& tree, Octree::Index index, bool inside, const Octree::FrustumSelector& selector) {
        const auto& cell = tree.getConcreteCell(index);
        const auto& location = cell.getLocation();
        if (!inside) {
            const auto test = Octree::testCell(location, selector.planes);
            if (test == Octree::OUTSIDE) {
                return;
            }
            inside = test == Octree::INSIDE;
        }
        const float dim = Octree::DEPTH_DIMS[size_t(location.depth)];
        const glm::vec3 center = (glm::vec3(location.x, location.y, location.z) + 0.5f) * dim;
        if (selector.testCellSize(center, dim * 1.732f * 0.5f) < 0.0f) {
            return;
        }
        (inside ? insideCells : partialCells).push_back(index);
        if (cell.hasBrickItems()) {
            (inside ? insideBricks : partialBricks).push_back(cell.brick());
        }
        visitChildren(tree, cell, inside, selector);
    }
    void visitChildren(const Octree& tree, const Octree::Cell& cell, bool inside,
                       const Octree::FrustumSelector& selector) {
        for (int octant = 0; octant < 8; ++octant) {
            if (cell.child(octant) != Octree::INVALID) {
                visit(tree, cell.child(octant), inside, selector);
            }
        }
    }
    void select(const Octree& tree, const Octree::FrustumSelector& selector) {
        const auto& root = tree.getConcreteCell(0);
        partialCells.push_back(0);
        if (root.hasBrickItems()) {
            partialBricks.push_back(root.brick());
        }
        visitChildren(tree, root, false, selector);
    }
};

// A lens of neither usual kind: keeps cells above a fixed edge.
class EdgeSelector : public Octree::FrustumSelector {
public:
    float testCellSize(const glm::vec3&, float radius) const override { return radius - 0.004f; }
};

} // namespace

class SpatialTreeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void locations_data() {
        QTest::addColumn<AABox>("box");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("small");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // At the root every finite box under 16384 m is small for its cell.
        QTest::newRow("straddles the centre") << AABox(glm::vec3(-1.0f), glm::vec3(2.0f)) << 0 << true;
        QTest::newRow("0.2 to 0.7: depth 15, not small") << AABox(glm::vec3(0.2f), glm::vec3(0.5f)) << 15 << false;
        QTest::newRow("0.2 to 0.6: small") << AABox(glm::vec3(0.2f), glm::vec3(0.4f)) << 15 << true;
        QTest::newRow("reaches the far face") << AABox(glm::vec3(16000.0f), glm::vec3(384.0f)) << 0 << true;
        QTest::newRow("below the origin") << AABox(glm::vec3(-16385.0f), glm::vec3(1.0f)) << 0 << true;
        QTest::newRow("one octant") << AABox(glm::vec3(1.0f), glm::vec3(16000.0f)) << 1 << false;
        QTest::newRow("empty box") << AABox() << 0 << false;
        QTest::newRow("NaN corner") << AABox(glm::vec3(nan, 0.0f, 0.0f), glm::vec3(1.0f)) << 0 << false;
        QTest::newRow("NaN size") << AABox(glm::vec3(0.0f), glm::vec3(1.0f, nan, 1.0f)) << 0 << false;
        QTest::newRow("infinite size") << AABox(glm::vec3(0.0f), glm::vec3(inf)) << 0 << false;
        QTest::newRow("minus infinity") << AABox(glm::vec3(-inf), glm::vec3(1.0f)) << 0 << false;
    }
    void locations() {
        QFETCH(AABox, box);
        QFETCH(int, depth);
        QFETCH(bool, small);
        Fixture fixture;
        const auto id = fixture.scene->allocateID();
        Transaction transaction;
        transaction.resetItem(id, std::make_shared<zorb::test::TestPayload>(SHAPE, box));
        fixture.scene->enqueueTransaction(transaction);
        fixture.flush();
        const auto& item = fixture.scene->getItem(id);
        const auto& tree = fixture.scene->getSpatialTree();
        QVERIFY(item.getCell() != INVALID_CELL);
        QCOMPARE(int(tree.getConcreteCell(item.getCell()).getLocation().depth), depth);
        QCOMPARE(item.getKey().isSmall(), small);
        QCOMPARE(tree.evalLocation(box).depth, int8_t(depth));
    }

    void pruning() {
        Fixture fixture;
        const auto a = fixture.add(SHAPE, glm::vec3(0.2f), 0.4f);
        const auto b = fixture.add(SHAPE, glm::vec3(1000.2f), 0.4f);
        fixture.flush();
        const auto& tree = fixture.scene->getSpatialTree();
        const size_t cellsWithBoth = tree.getCells().size();
        // Each leaf at depth 15 hangs on its own chain below the root's octant 7.
        QVERIFY(cellsWithBoth > 16);
        Transaction removal;
        removal.removeItem(b);
        fixture.scene->enqueueTransaction(removal);
        fixture.flush();
        // b's chain is freed up to the first ancestor it shares with a.
        const size_t inUse = tree.getCells().size() - tree.getFreeCellCount();
        QVERIFY(inUse < cellsWithBoth);
        QCOMPARE(inUse, size_t(16));
        QCOMPARE(tree.getFreeBrickCount(), size_t(1));
        // Freed cells and bricks are reused before the arrays grow.
        fixture.add(SHAPE, glm::vec3(1000.2f), 0.4f);
        fixture.flush();
        QCOMPARE(tree.getCells().size(), cellsWithBoth);
        QCOMPARE(tree.getBricks().size(), size_t(2));
        Transaction last;
        last.removeItem(a);
        fixture.scene->enqueueTransaction(last);
        fixture.flush();
        QVERIFY(tree.getConcreteCell(0).hasChildren());
    }

    void smallBitMovesWithinTheCell() {
        ItemSpatialTree tree;
        ItemKey key(SHAPE);
        const AABox fits(glm::vec3(0.2f), glm::vec3(0.5f));
        const auto cell = tree.resetItem(INVALID_CELL, ItemKey(), fits, 5, key);
        QVERIFY(!key.isSmall());
        const auto& brick = tree.getConcreteBrick(tree.getConcreteCell(cell).brick());
        QCOMPARE(brick.items, ItemIDs{5});
        ItemKey smaller(SHAPE);
        const auto same = tree.resetItem(cell, key, AABox(glm::vec3(0.2f), glm::vec3(0.4f)), 5, smaller);
        QCOMPARE(same, cell);
        QVERIFY(smaller.isSmall());
        QCOMPARE(brick.items, ItemIDs{});
        QCOMPARE(brick.subcellItems, ItemIDs{5});
        // A key that leaves the tree takes the item out.
        ItemKey viewSpace(SHAPE | ItemKey::VIEW_SPACE_MASK);
        QCOMPARE(tree.resetItem(cell, smaller, fits, 5, viewSpace), INVALID_CELL);
        QVERIFY(!tree.getConcreteCell(0).hasChildren());
        QVERIFY(tree.removeItem(INVALID_CELL, key, 5));
    }

    void allocationFailureLeavesTheItemOut() {
        ItemSpatialTree tree;
        tree.setMaxIndex(3);
        ItemKey key(SHAPE);
        QCOMPARE(tree.resetItem(INVALID_CELL, ItemKey(), AABox(glm::vec3(0.2f), glm::vec3(0.5f)), 1, key),
                 INVALID_CELL);
        ItemKey rootKey(SHAPE);
        QCOMPARE(tree.resetItem(INVALID_CELL, ItemKey(), AABox(glm::vec3(-1.0f), glm::vec3(2.0f)), 2, rootKey), 0);
    }

    void lodAngleIsClamped_data() {
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("equivalent");
        QTest::newRow("0 is one arc-minute") << 0.0f << 0.00029088822f;
        QTest::newRow("1 rad is pi/4") << 1.0f << glm::quarter_pi<float>();
    }
    void lodAngleIsClamped() {
        QFETCH(float, angle);
        QFETCH(float, equivalent);
        Fixture fixture;
        std::mt19937 random(7);
        for (int i = 0; i < 400; ++i) {
            fixture.add(SHAPE, glm::vec3(float(random() % 400), float(random() % 40), -float(random() % 400)),
                        0.05f + float(random() % 100) * 0.05f);
        }
        fixture.flush();
        const auto frustum = makeFrustum(glm::vec3(0.0f, 10.0f, 0.0f), glm::quat(1, 0, 0, 0), 90.0f, 1000.0f);
        ItemSpatialTree::ItemSelection a, b;
        fixture.scene->getSpatialTree().selectCellItems(a, ItemFilter(), frustum, angle);
        fixture.scene->getSpatialTree().selectCellItems(b, ItemFilter(), frustum, equivalent);
        QCOMPARE(a.insideCells, b.insideCells);
        QCOMPARE(a.partialCells, b.partialCells);
        QCOMPARE(a.numItems(), b.numItems());
    }

    // Fetch and cull against a brute-force frustum test of every item: every visible item is output
    // exactly once, nothing outside the frustum is, for views seeing few or many items.
    void cullAgainstBruteForce_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<float>("fov");
        QTest::newRow("narrow") << 1 << 20.0f;
        QTest::newRow("wide") << 2 << 90.0f;
        QTest::newRow("very wide") << 3 << 150.0f;
    }
    void cullAgainstBruteForce() {
        QFETCH(int, seed);
        QFETCH(float, fov);
        Fixture fixture;
        std::mt19937 random{uint32_t(seed)};
        std::uniform_real_distribution<float> position(-300.0f, 300.0f);
        std::uniform_real_distribution<float> size(0.01f, 20.0f);
        std::vector<ItemID> ids;
        for (int i = 0; i < 3000; ++i) {
            ids.push_back(
                fixture.add(SHAPE, glm::vec3(position(random), position(random), position(random)), size(random)));
        }
        fixture.flush();
        const glm::quat orientation = glm::angleAxis(float(seed), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
        fixture.args.pushViewFrustum(makeFrustum(glm::vec3(10.0f, 5.0f, -20.0f), orientation, fov, 400.0f));
        // Level of detail off: every box intersecting the frustum must come out.
        fixture.args._lodAngle = 0.0f;

        using Engine = task::Engine<RenderContext, RenderTimeProfiler>;
        struct Graph {
            using JobModel = Task::TaskModel<Graph, task::JobConfig, task::JobNoIO, ItemBounds>;
            void build(JobModel& task, const task::Varying&, task::Varying& output) {
                const ItemFilter filter(SHAPE, SHAPE);
                const auto selection = task.addJob<FetchSpatialTree>(
                    "Fetch", task::Varying(FetchSpatialTree::Inputs(filter, glm::ivec2(0, 0))));
                output = task.addJob<CullSpatialSelection>(
                    "Cull", task::Varying(CullSpatialSelection::Inputs(selection, filter)));
            }
        };
        Engine engine(Graph::JobModel::create("Graph", task::Varying(task::JobNoIO())), fixture.context);
        engine.run();
        const auto& culled = engine.getOutput().get<ItemBounds>();

        std::map<ItemID, int> seen;
        for (const auto& itemBound : culled) {
            ++seen[itemBound.id];
        }
        const auto& frustum = fixture.args.getViewFrustum();
        int visible = 0;
        for (const auto id : ids) {
            const bool inView = frustum.boxIntersects(fixture.scene->getItem(id).getBound(nullptr));
            visible += inView ? 1 : 0;
            QCOMPARE(seen[id], inView ? 1 : 0);
        }
        QVERIFY(visible > 0);
        const auto& details = fixture.args._details._item;
        QCOMPARE(details._rendered, int32_t(culled.size()));
        QCOMPARE(details._considered, details._rendered + details._outOfView + details._tooSmall);
        QCOMPARE(engine.getRootConfig()->getConfig("Cull")->property("numItems").toInt(), int(culled.size()));
    }

    // The cell selection against the reference walk, exactly (order included), on seeded trees with
    // perspective, orthographic and other lenses and level-of-detail limits that prune or don't.
    void selectionAgainstReference_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("lens");
        QTest::addColumn<float>("lod");
        // Items spread this far from the centre, with extents of this mean.
        QTest::addColumn<float>("spread");
        QTest::addColumn<float>("extentMean");
        QTest::newRow("perspective, no pruning") << 11 << int(PERSPECTIVE) << 0.0f << 400.0f << 5.0f;
        QTest::newRow("perspective, pruning") << 12 << int(PERSPECTIVE) << 0.02f << 400.0f << 5.0f;
        QTest::newRow("perspective, wide") << 13 << int(PERSPECTIVE) << 0.001f << 400.0f << 5.0f;
        // Cells of the deepest level around the distance where the level of detail drops them.
        QTest::newRow("perspective, deepest cells at the limit") << 17 << int(PERSPECTIVE) << 0.001f << 60.0f << 0.01f;
        QTest::newRow("orthographic") << 14 << int(ORTHOGRAPHIC) << 0.0f << 400.0f << 5.0f;
        QTest::newRow("orthographic, pruning") << 15 << int(ORTHOGRAPHIC) << 3.0f << 400.0f << 5.0f;
        QTest::newRow("other lens") << 16 << int(OTHER) << 0.0f << 400.0f << 5.0f;
    }
    void selectionAgainstReference() {
        QFETCH(int, seed);
        QFETCH(int, lens);
        QFETCH(float, lod);
        QFETCH(float, spread);
        QFETCH(float, extentMean);
        // A small tree, so items spread over every depth.
        const glm::vec3 origin(-512.0f);
        const float size = 1024.0f;
        ItemSpatialTree tree(origin, size);
        std::mt19937 random{uint32_t(seed)};
        std::uniform_real_distribution<float> position(-spread, spread);
        std::exponential_distribution<float> extent(1.0f / extentMean);
        std::vector<AABox> boxes;
        Octree::Indices cells;
        std::vector<ItemKey> keys;
        for (ItemID id = 1; id <= 3000; ++id) {
            ItemKey key(SHAPE);
            boxes.emplace_back(glm::vec3(position(random), position(random), position(random)),
                               glm::vec3(extent(random), extent(random), extent(random)));
            cells.push_back(tree.resetItem(INVALID_CELL, ItemKey(), boxes.back(), id, key));
            keys.push_back(key);
        }
        const glm::quat orientation = glm::angleAxis(float(seed), glm::normalize(glm::vec3(0.4f, 1.0f, -0.3f)));
        ViewFrustum frustum;
        frustum.setPosition(glm::vec3(20.0f, -10.0f, 30.0f));
        frustum.setOrientation(orientation);
        if (lens == ORTHOGRAPHIC) {
            frustum.setProjection(glm::ortho(-150.0f, 150.0f, -100.0f, 100.0f, 0.1f, 600.0f));
        } else {
            frustum.setProjection(seed == 13 ? 150.0f : 60.0f, 1.5f, 0.1f, 600.0f);
        }
        frustum.calculate();

        Octree::PerspectiveSelector perspective;
        Octree::OrthographicSelector orthographic;
        EdgeSelector other;
        Octree::FrustumSelector* selector = lens == PERSPECTIVE ? static_cast<Octree::FrustumSelector*>(&perspective)
                                            : lens == ORTHOGRAPHIC
                                                ? static_cast<Octree::FrustumSelector*>(&orthographic)
                                                : &other;
        perspective.eyePos = (frustum.getPosition() - origin) / size;
        perspective.angle = std::max(lod, 0.00029088822f);
        perspective.squareTanAlpha = std::tan(perspective.angle) * std::tan(perspective.angle);
        orthographic.squareMinSize = (lod / size) * (lod / size);
        for (int i = 0; i < 6; ++i) {
            const auto& plane = frustum.getPlane(i);
            const glm::vec3 point = (plane.getPoint() - origin) / size;
            selector->planes[size_t(i)] = glm::vec4(plane.getNormal(), -glm::dot(plane.getNormal(), point));
        }

        // The same answer from the walk, from the laid-out tree, after changes that make the layout
        // stale, and once repeated selections have laid the changed tree out again.
        auto check = [&](const char* stage) {
            ReferenceSelection expected;
            expected.select(tree, *selector);
            ItemSpatialTree::ItemSelection selection;
            const int bricks = tree.Octree::selectCells(selection.insideCells, selection.insideBricks,
                                                        selection.partialCells, selection.partialBricks, *selector);
            const QByteArray where(stage);
            QVERIFY2(selection.insideCells == expected.insideCells, where);
            QVERIFY2(selection.insideBricks == expected.insideBricks, where);
            QVERIFY2(selection.partialCells == expected.partialCells, where);
            QVERIFY2(selection.partialBricks == expected.partialBricks, where);
            QVERIFY2(bricks == int(expected.insideBricks.size() + expected.partialBricks.size()), where);
            // The rows must reach both kinds of cell, or they prove little.
            QVERIFY2(expected.partialCells.size() > 1, where);
            if (lod == 0.0f) {
                QVERIFY2(!expected.insideCells.empty(), where);
            }
            if (lens == OTHER) {
                return;
            }
            // The item lists are the selected bricks' lists, brick after brick.
            ItemSpatialTree::ItemSelection items;
            const int count = tree.selectCellItems(items, ItemFilter(), frustum, lod);
            QVERIFY2(items.insideCells == expected.insideCells && items.partialCells == expected.partialCells, where);
            ItemIDs fit, small, partialFit, partialSmall;
            for (const auto brick : expected.insideBricks) {
                const auto& b = tree.getConcreteBrick(brick);
                fit.insert(fit.end(), b.items.begin(), b.items.end());
                small.insert(small.end(), b.subcellItems.begin(), b.subcellItems.end());
            }
            for (const auto brick : expected.partialBricks) {
                const auto& b = tree.getConcreteBrick(brick);
                partialFit.insert(partialFit.end(), b.items.begin(), b.items.end());
                partialSmall.insert(partialSmall.end(), b.subcellItems.begin(), b.subcellItems.end());
            }
            QVERIFY2(items.insideItems == fit && items.insideSubcellItems == small, where);
            QVERIFY2(items.partialItems == partialFit && items.partialSubcellItems == partialSmall, where);
            QVERIFY2(count == int(fit.size() + small.size() + partialFit.size() + partialSmall.size()), where);
        };
        check("walked");
        QVERIFY(!tree.isLaidOutForSelection());
        tree.layOutForSelection();
        QVERIFY(tree.isLaidOutForSelection());
        check("laid out");

        // Remove a third of the items (pruning cells), move some, turn some small, add new ones.
        for (size_t i = 0; i < boxes.size(); i += 3) {
            QVERIFY(tree.removeItem(cells[i], keys[i], ItemID(i + 1)));
        }
        QVERIFY(!tree.isLaidOutForSelection());
        for (size_t i = 1; i < boxes.size(); i += 3) {
            const AABox moved(boxes[i].getCorner() + glm::vec3(position(random)) * 0.1f, boxes[i].getScale() * 0.3f);
            ItemKey key = keys[i];
            cells[i] = tree.resetItem(cells[i], keys[i], moved, ItemID(i + 1), key);
        }
        for (ItemID id = 5001; id <= 5500; ++id) {
            ItemKey key(SHAPE);
            tree.resetItem(INVALID_CELL, ItemKey(), AABox(glm::vec3(position(random)), extent(random)), id, key);
        }
        check("changed");
        for (int i = 0; i < 1000 && !tree.isLaidOutForSelection() && !QTest::currentTestFailed(); ++i) {
            check("walked again");
        }
        QVERIFY(tree.isLaidOutForSelection());
        check("laid out again");
    }

    void cullOptions() {
        Fixture fixture;
        const auto seen = fixture.add(SHAPE, glm::vec3(0.0f, 0.0f, -10.0f), 1.0f);
        // Straddles the tree's central planes: in the root, which every selection visits.
        const auto behind = fixture.add(SHAPE, glm::vec3(-1.0f, -1.0f, 9.0f), 2.0f);
        const auto excluded = fixture.add(SHAPE | ItemKey::SUB_META_CULLED_MASK, glm::vec3(0.0f, 0.0f, -10.0f), 1.0f);
        const auto ignored = fixture.add(SHAPE, glm::vec3(0.0f, 0.0f, -10.0f), 1.0f);
        const auto sub = fixture.add(SHAPE | ItemKey::SUB_META_CULLED_MASK, glm::vec3(50.0f), 1.0f);
        const auto meta = fixture.scene->allocateID();
        auto metaPayload = makePayload(SHAPE | ItemKey::META_CULL_GROUP_MASK, glm::vec3(0.0f, 1.0f, -10.0f), 1.0f);
        metaPayload->subs = {sub, 999999};
        Transaction transaction;
        transaction.resetItem(meta, metaPayload);
        fixture.scene->enqueueTransaction(transaction);
        fixture.flush();
        fixture.args.pushViewFrustum(makeFrustum(glm::vec3(0.0f), glm::quat(1, 0, 0, 0)));
        fixture.args._ignoreItem = ignored;

        ItemSpatialTree::ItemSelection selection;
        FetchSpatialTree fetch;
        fetch.run(fixture.context, FetchSpatialTree::Inputs(ItemFilter(SHAPE, SHAPE), glm::ivec2(0, 0)), selection);

        auto ids = [](const ItemBounds& bounds) {
            ItemIDs result;
            for (const auto& b : bounds) {
                result.push_back(b.id);
            }
            std::sort(result.begin(), result.end());
            return result;
        };
        auto cullConfig = std::make_shared<CullSpatialSelectionConfig>();
        fixture.context->jobConfig = cullConfig;
        ItemBounds out;
        CullSpatialSelection cull;
        cull.run(fixture.context, CullSpatialSelection::Inputs(selection, ItemFilter(SHAPE, SHAPE)), out);
        // The meta item brings its sub-item, unculled; its unknown sub-item is skipped.
        QCOMPARE(ids(out), (ItemIDs{seen, sub, meta}));
        QCOMPARE(fixture.args._details._item._outOfView, 1);

        fixture.args._details = RenderDetails();
        CullSpatialSelection skipping(nullptr, true);
        skipping.run(fixture.context, CullSpatialSelection::Inputs(selection, ItemFilter(SHAPE, SHAPE)), out);
        QCOMPARE(ids(out), (ItemIDs{seen, behind, sub, meta}));
        QCOMPARE(fixture.args._details._item._outOfView, 0);
        QCOMPARE(fixture.args._details._item._tooSmall, 0);
        Q_UNUSED(excluded);

        // A zero mask selects nothing.
        fetch.run(fixture.context, FetchSpatialTree::Inputs(ItemFilter(), glm::ivec2(0, 0)), selection);
        QCOMPARE(selection.numItems(), size_t(0));
        cull.run(fixture.context, CullSpatialSelection::Inputs(selection, ItemFilter()), out);
        QVERIFY(out.empty());
        fixture.context->jobConfig.reset();
    }
};

ZORB_TEST_MAIN(SpatialTreeTests)
#include "SpatialTreeTests.moc"
