#pragma once

// Linked programs as driver binaries, keyed by a digest of their source, kept in "cache.json" between
// runs. Each entry remembers the driver that made it: another driver's binaries never reach GL.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QString>

namespace gpu {
namespace gl {

struct CachedProgramBinary {
    int32_t format{0};
    std::string source;
    std::vector<uint8_t> binary;
};

class ProgramBinaryCache {
public:
    // Vendor, renderer and version of the driver the binaries are for.
    void setDriver(const std::string& driver) { _driver = driver; }

    // MD5 of the text up to its first NUL, in padded Base64.
    static std::string programCacheKey(const std::string& source);
    // "cache.json" in the "shaders" folder of the local application data.
    static QString programBinaryCachePath();

    bool find(const std::string& key, CachedProgramBinary& entry) const;
    void insert(const std::string& key, const CachedProgramBinary& entry);
    void erase(const std::string& key);
    size_t size() const;

    // Entries of other drivers and malformed ones are dropped; a missing or unreadable file is an
    // empty cache.
    void load(const QString& path);
    // Replaces the file whole, never leaving half of one.
    bool store(const QString& path) const;

private:
    mutable std::mutex _mutex;
    std::unordered_map<std::string, CachedProgramBinary> _entries;
    std::string _driver;
};

} // namespace gl
} // namespace gpu
