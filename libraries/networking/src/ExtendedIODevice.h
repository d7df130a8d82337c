#pragma once

// A Qt I/O device that also writes and reads plain values as their raw, host-order bytes.

#include <type_traits>

#include <QtCore/QIODevice>

class ExtendedIODevice : public QIODevice {
public:
    ExtendedIODevice(QObject* parent = nullptr) : QIODevice(parent) {}

    template <typename T>
    qint64 writePrimitive(const T& data) {
        static_assert(std::is_trivially_copyable<T>::value, "only plain values have a raw form");
        return write(reinterpret_cast<const char*>(&data), sizeof(T));
    }

    template <typename T>
    qint64 readPrimitive(T* data) {
        static_assert(std::is_trivially_copyable<T>::value, "only plain values have a raw form");
        return read(reinterpret_cast<char*>(data), sizeof(T));
    }

    template <typename T>
    qint64 peekPrimitive(T* data) {
        static_assert(std::is_trivially_copyable<T>::value, "only plain values have a raw form");
        return peek(reinterpret_cast<char*>(data), sizeof(T));
    }
};
