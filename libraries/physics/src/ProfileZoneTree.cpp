// A tree of named timing zones fed by Bullet's profile hooks.
#include "ProfileZoneTree.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <LinearMath/btQuickprof.h>

namespace profile_zone_tree {
std::atomic<bool> installed{false};
std::thread::id recordingThread;

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enterZone(const char* name) {
    if (std::this_thread::get_id() == recordingThread) {
        ProfileZoneTree::instance().enter(name);
    }
}

void leaveZone() {
    if (std::this_thread::get_id() == recordingThread) {
        ProfileZoneTree::instance().leave();
    }
}

void dumpNode(const ProfileZoneTree::Node& node, int depth) {
    for (const auto& child : node.children) {
        std::printf("%*s%s: %.3f ms (%u calls)\n", depth * 2, "", child->name.toUtf8().constData(),
                    child->totalMilliseconds, child->totalCalls);
        dumpNode(*child, depth + 1);
    }
}
} // namespace profile_zone_tree

ProfileZoneTree& ProfileZoneTree::instance() {
    static ProfileZoneTree tree;
    return tree;
}

void ProfileZoneTree::install() {
    profile_zone_tree::recordingThread = std::this_thread::get_id();
    btSetCustomEnterProfileZoneFunc(&profile_zone_tree::enterZone);
    btSetCustomLeaveProfileZoneFunc(&profile_zone_tree::leaveZone);
    profile_zone_tree::installed = true;
}

bool ProfileZoneTree::isInstalled() {
    return profile_zone_tree::installed;
}

void ProfileZoneTree::reset() {
    // Zones still open keep their nodes, so their leaves land where they entered.
    std::vector<Node*> open;
    for (Node* node = _current; node && node != &_root; node = node->parent) {
        open.push_back(node);
    }
    if (open.empty()) {
        _root.children.clear();
    } else {
        std::function<void(Node&)> clearClosed = [&](Node& node) {
            for (auto& child : node.children) {
                child->totalMilliseconds = 0.0;
                child->totalCalls = 0;
                clearClosed(*child);
            }
        };
        clearClosed(_root);
    }
    _root.totalMilliseconds = 0.0;
    _root.totalCalls = 0;
}

void ProfileZoneTree::enter(const char* name) {
    const QString zone = QString::fromUtf8(name);
    if (zone == _current->name && _current != &_root) {
        ++_current->recursion;
        return;
    }
    Node* child = nullptr;
    for (auto& existing : _current->children) {
        if (existing->name == zone) {
            child = existing.get();
            break;
        }
    }
    if (!child) {
        _current->children.push_back(std::make_unique<Node>());
        child = _current->children.back().get();
        child->name = zone;
        child->parent = _current;
    }
    _current = child;
    ++child->totalCalls;
    child->startNanoseconds = profile_zone_tree::nowNanoseconds();
}

void ProfileZoneTree::leave() {
    if (_current == &_root) {
        return;
    }
    if (_current->recursion > 0) {
        --_current->recursion;
        return;
    }
    _current->totalMilliseconds += (profile_zone_tree::nowNanoseconds() - _current->startNanoseconds) * 1.0e-6;
    _current = _current->parent;
}

ProfileZoneTree::Iterator ProfileZoneTree::getIterator() {
    return Iterator(&_root);
}

void ProfileZoneTree::dumpAll() const {
    std::printf("---- profile (frame %u) ----\n", _frameCounter);
    profile_zone_tree::dumpNode(_root, 0);
    std::fflush(stdout);
}

ProfileZoneTree::Iterator::Iterator(Node* parent) : _parent(parent) {}

void ProfileZoneTree::Iterator::first() {
    _child = 0;
}

void ProfileZoneTree::Iterator::next() {
    ++_child;
}

bool ProfileZoneTree::Iterator::isDone() const {
    return _child >= _parent->children.size();
}

void ProfileZoneTree::Iterator::enterChild(int index) {
    if (index >= 0 && size_t(index) < _parent->children.size()) {
        _parent = _parent->children[index].get();
        _child = 0;
    }
}

void ProfileZoneTree::Iterator::enterParent() {
    if (_parent->parent) {
        _parent = _parent->parent;
    }
    _child = 0;
}

QString ProfileZoneTree::Iterator::getCurrentName() const {
    return isDone() ? QString() : _parent->children[_child]->name;
}

double ProfileZoneTree::Iterator::getCurrentTotalTime() const {
    return isDone() ? 0.0 : _parent->children[_child]->totalMilliseconds;
}

uint32_t ProfileZoneTree::Iterator::getCurrentTotalCalls() const {
    return isDone() ? 0 : _parent->children[_child]->totalCalls;
}

QString ProfileZoneTree::Iterator::getCurrentParentName() const {
    return _parent->name;
}

double ProfileZoneTree::Iterator::getCurrentParentTotalTime() const {
    return _parent->totalMilliseconds;
}
