#pragma once

// The sparse octree over the world cube: elements addressed by octal codes, the reader of octree
// data sections, and the three recursive walks. Derived trees supply the element type and each
// element's own data.

#include <cstdint>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <QtCore/QVariantMap>

#include <PacketHeaders.h>
#include <ReadWriteLockable.h>

#include "OctreeElement.h"
#include "ReadBitstreamToTreeParams.h"

class ReceivedMessage;
class RecurseOctreeOperator;

// Returns whether to visit the element's children.
using RecurseOctreeOperation = bool (*)(const OctreeElementPointer& element, void* extraData);
// Children are visited in rising priority; the largest float leaves a child out.
using RecurseOctreeSortingOperation = float (*)(const OctreeElementPointer& element, void* extraData);

class Octree : public QObject, public std::enable_shared_from_this<Octree>, public ReadWriteLockable {
    Q_OBJECT
public:
    // Creates no root: the derived tree does, with eraseAllOctreeElements(true).
    explicit Octree(bool shouldReaverage = false);
    ~Octree() override;

    virtual OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) = 0;
    // The data packets this tree reads, and the version written beside its saved content.
    virtual PacketType expectedDataPacketType() const { return PacketType::Unknown; }
    virtual PacketVersion expectedVersion() const { return versionForPacketType(expectedDataPacketType()); }
    virtual bool handlesEditPacketType(PacketType packetType) const {
        Q_UNUSED(packetType);
        return false;
    }
    // Bytes of editData used by one edit; a tree that takes no edits uses none.
    virtual int processEditPacketData(ReceivedMessage& message, const unsigned char* editData, int maxLength,
                                      const SharedNodePointer& senderNode) {
        Q_UNUSED(message);
        Q_UNUSED(editData);
        Q_UNUSED(maxLength);
        Q_UNUSED(senderNode);
        return 0;
    }
    virtual bool rootElementHasData() const { return false; }
    virtual void releaseSceneEncodeData(OctreeElementExtraEncodeData* extraEncodeData) const {
        Q_UNUSED(extraEncodeData);
    }
    virtual void update() {}
    virtual void update(bool simulate) {}
    virtual void eraseNonLocalEntities() { _isDirty = true; }
    virtual void eraseAllOctreeElements(bool createNewRoot = true);
    // Reads one octree data section: octal codes, each followed by an element record, until the
    // bytes run out. Malformed data is refused with a warning; what was read before it stays.
    // False when the section was not read to its end.
    virtual bool readBitstreamToTree(const unsigned char* bitstream, uint64_t bufferSizeBytes,
                                     ReadBitstreamToTreeParams& args);
    // The saved form: a map of the tree's header values and its elements' content, the same as
    // JSON text, and the map read back (importing adds to what is there).
    virtual bool writeToMap(QVariantMap& map, const OctreeElementPointer& element, bool skipDefaultValues,
                            bool skipThoseWithBadParents) = 0;
    virtual bool writeToJSON(QString& jsonString, const OctreeElementPointer& element) = 0;
    virtual bool readFromMap(QVariantMap& map, bool isImport = false) = 0;
    virtual void dumpTree() {}
    virtual void pruneTree() {}
    virtual void resetEditStats() {}
    virtual uint64_t getAverageDecodeTime() const { return 0; }
    virtual uint64_t getAverageLookupTime() const { return 0; }
    virtual uint64_t getAverageUpdateTime() const { return 0; }
    virtual uint64_t getAverageCreateTime() const { return 0; }
    virtual uint64_t getAverageLoggingTime() const { return 0; }
    virtual uint64_t getAverageFilterTime() const { return 0; }

    const OctreeElementPointer& getRoot() const { return _rootElement; }

    bool isDirty() const { return _isDirty; }
    void setDirtyBit() { _isDirty = true; }
    void clearDirtyBit() { _isDirty = false; }
    const QUuid& getPersistID() const { return _persistID; }
    void setPersistID(const QUuid& id) { _persistID = id; }
    int getPersistDataVersion() const { return _persistDataVersion; }
    void setPersistDataVersion(int version) { _persistDataVersion = version; }
    bool getIsServer() const { return _isServer; }
    void setIsServer(bool isServer) { _isServer = isServer; }

    void recurseTreeWithOperation(RecurseOctreeOperation operation, void* extraData = nullptr);
    bool recurseTreeWithOperationSorted(RecurseOctreeOperation operation, RecurseOctreeSortingOperation sortOperation,
                                        void* extraData = nullptr);
    bool recurseTreeWithOperator(RecurseOctreeOperator* operatorObject);

    // The element for the code, or the deepest existing element on its path below the ancestor.
    OctreeElementPointer nodeForOctalCode(const OctreeElementPointer& ancestorElement, const unsigned char* octalCode,
                                          OctreeElementPointer* parentOfFoundElement) const;
    OctreeElementPointer createMissingElement(const OctreeElementPointer& lastParentElement,
                                              const unsigned char* codeToReach, int recursionCount = 0);
    // Reads one element record into the destination; returns the bytes consumed.
    int readElementData(const OctreeElementPointer& destinationElement, const unsigned char* data, int bytesAvailable,
                        ReadBitstreamToTreeParams& args);
    void reaverageOctreeElements(OctreeElementPointer element = nullptr);

protected:
    void recurseElementWithOperation(const OctreeElementPointer& element, RecurseOctreeOperation operation,
                                     void* extraData, int recursionCount = 0);
    bool recurseElementWithOperationSorted(const OctreeElementPointer& element, RecurseOctreeOperation operation,
                                           RecurseOctreeSortingOperation sortOperation, void* extraData,
                                           int recursionCount = 0);
    bool recurseElementWithOperator(const OctreeElementPointer& element, RecurseOctreeOperator* operatorObject,
                                    int recursionCount = 0);

    OctreeElementPointer _rootElement;
    QUuid _persistID{QUuid::createUuid()};
    int _persistDataVersion{0};
    bool _isDirty{true};
    bool _shouldReaverage;
    bool _isServer{false};

private:
    // Reads a record; clears `whole` and takes every remaining byte when the record is refused.
    int readElementRecord(const OctreeElementPointer& destinationElement, const unsigned char* data, int bytesAvailable,
                          ReadBitstreamToTreeParams& args, bool& whole);
};
