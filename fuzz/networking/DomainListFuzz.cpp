// The domain server's data-stream packets: a domain list with its node records, and one node
// record alone as an added-node packet.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DomainServerPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), int(size));
    DomainListHeader header;
    std::vector<NodeRecord> records;
    if (DomainServerPackets::readDomainList(payload, header, records)) {
        for (const NodeRecord& record : records) {
            (void)record.publicSocket.toString();
        }
    }
    DomainStreamReader reader(payload);
    NodeRecord record;
    DomainServerPackets::readNodeRecord(reader, record);
    return 0;
}
