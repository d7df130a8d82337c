#pragma once

// A matrix shared between threads: written by one (the simulation) and read by others (rendering).

#include <mutex>

#include <glm/mat4x4.hpp>

class ThreadSafeMat4 {
public:
    // A copy of the last value set, valid or not.
    glm::mat4 get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
    void set(const glm::mat4& matrix) {
        std::lock_guard<std::mutex> lock(mutex);
        value = matrix;
        valid = true;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        valid = false;
    }
    void invalidate() { reset(); }
    bool isValid() const {
        std::lock_guard<std::mutex> lock(mutex);
        return valid;
    }

private:
    mutable std::mutex mutex;
    glm::mat4 value;
    bool valid{false};
};
