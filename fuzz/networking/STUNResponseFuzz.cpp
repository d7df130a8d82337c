// STUN binding replies: the header checks and the attribute walk. The reply's own transaction ID
// is taken as asked for, so the walk is reached as well as the refusals before it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LimitedNodeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::vector<QByteArray> asked{QByteArray(12, '\0')};
    if (size >= 20) {
        asked.push_back(QByteArray(bytes + 8, 12));
    }
    QHostAddress address;
    quint16 port = 0;
    LimitedNodeList::parseSTUNResponse(bytes, qint64(size), asked, address, port);
    return 0;
}
