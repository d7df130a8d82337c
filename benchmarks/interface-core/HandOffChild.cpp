// A second instance reduced to its hand-off: started, it hands a URL to the listener at the given
// path through the client's own code, prints how long that took in microseconds, and ends.
// Without a path it only starts, for the floor.

#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include "InstanceHandOff.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    if (!instance::handOffToRunningInstance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]))) {
        return 1;
    }
    std::printf("%lld\n", timer.nsecsElapsed() / 1000);
    return 0;
}
