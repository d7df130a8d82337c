#include "PlatformSocketOptions.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool udt::allowFragmentation(qintptr descriptor, int* errorCode) {
    // Linux's counterpart of clearing IP_DONTFRAGMENT: never set DF, fragment when needed.
    const int value = IP_PMTUDISC_DONT;
    if (setsockopt(static_cast<int>(descriptor), IPPROTO_IP, IP_MTU_DISCOVER, &value, sizeof(value)) != 0) {
        if (errorCode) {
            *errorCode = errno;
        }
        return false;
    }
    return true;
}

int udt::lastSocketErrorCode() {
    return errno;
}
