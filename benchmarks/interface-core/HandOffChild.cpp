// A second instance reduced to its hand-off: started, it hands a URL to the listener at the given
// path through the client's own code and ends. Without a path it only starts, for the floor.

#include <QtCore/QCoreApplication>

#include "InstanceHandOff.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 0;
    }
    return instance::handOffToRunningInstance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
