#pragma once

// A tree of named timing zones fed by Bullet's profile hooks (and our own BT_PROFILE zones), for
// builds of Bullet without their own profile tree. Only the thread that installed it records.

#include <cstdint>
#include <memory>
#include <vector>

#include <QtCore/QString>

class ProfileZoneTree {
public:
    struct Node {
        QString name;
        Node* parent{nullptr};
        std::vector<std::unique_ptr<Node>> children;
        double totalMilliseconds{0.0};
        uint32_t totalCalls{0};
        int64_t startNanoseconds{0};
        int recursion{0};
    };

    // Walks the tree: stands on a parent and one of its children.
    class Iterator {
    public:
        explicit Iterator(Node* parent);
        void first();
        void next();
        bool isDone() const;
        void enterChild(int index);
        void enterParent();
        QString getCurrentName() const;
        double getCurrentTotalTime() const;
        uint32_t getCurrentTotalCalls() const;
        QString getCurrentParentName() const;
        double getCurrentParentTotalTime() const;

    private:
        Node* _parent;
        size_t _child{0};
    };

    static ProfileZoneTree& instance();
    // Installs Bullet's hooks for the calling thread.
    static void install();
    static bool isInstalled();

    void reset();
    void enter(const char* name);
    void leave();
    Iterator getIterator();
    // The whole tree with times, as Bullet's own dump prints it, to standard output.
    void dumpAll() const;
    void incrementFrameCounter() { ++_frameCounter; }
    uint32_t getFrameCounter() const { return _frameCounter; }

private:
    Node _root;
    Node* _current{&_root};
    uint32_t _frameCounter{0};
};
