// Octree data sections come from the entity server: any bytes must be read or refused without
// reading past them, and no element may end up deeper than the depth limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtCore/QtGlobal>

#include <Octree.h>
#include <OctreeConstants.h>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Own data: a length byte and that many bytes, trusted as a faulty reader would.
class FuzzElement : public OctreeElement {
public:
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<FuzzElement>(octalCode);
    }
    int readElementDataFromBuffer(const unsigned char* data, int bytesLeft, ReadBitstreamToTreeParams&) override {
        if (bytesLeft < 1) {
            return 0;
        }
        volatile unsigned char last = data[std::min<int>(data[0], bytesLeft - 1)];
        (void)last;
        return 1 + data[0];
    }
};

class FuzzTree : public Octree {
public:
    FuzzTree() : Octree(true) { eraseAllOctreeElements(true); }
    OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) override {
        return OctreeElement::create<FuzzElement>(octalCode);
    }
    bool writeToMap(QVariantMap&, const OctreeElementPointer&, bool, bool) override { return true; }
    bool writeToJSON(QString&, const OctreeElementPointer&) override { return true; }
    bool readFromMap(QVariantMap&, bool) override { return false; }
    bool rootElementHasData() const override { return true; }
};

int deepest(const OctreeElementPointer& element) {
    int depth = element->getLevel();
    for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
        if (auto child = element->getChildAtIndex(i)) {
            depth = std::max(depth, deepest(child));
        }
    }
    return depth;
}
} // namespace

// The first byte says whether records carry exists masks; the rest is the section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1) {
        return 0;
    }
    FuzzTree tree;
    ReadBitstreamToTreeParams args(data[0] & 1);
    tree.readBitstreamToTree(data + 1, size - 1, args);
    if (deepest(tree.getRoot()) > UNREASONABLY_DEEP_RECURSION) {
        std::abort();
    }
    tree.reaverageOctreeElements();
    return 0;
}
