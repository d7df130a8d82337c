// The floor for the process benchmarks: a bare QCoreApplication start, and with a socket path a
// bare QLocalSocket round trip to the benchmark (a message out, one byte back), whose time from
// the connection on it prints in microseconds.

#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QLocalSocket>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3 || qstrcmp(argv[1], "roundtrip") != 0) {
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[2]), QIODevice::ReadWrite);
    if (!socket.waitForConnected(5000)) {
        return 1;
    }
    socket.write("zorb://place/1,2,3/0,0,0,1");
    if (!socket.waitForBytesWritten(5000) || !socket.waitForReadyRead(5000)) {
        return 1;
    }
    if (socket.read(1) != "k") {
        return 1;
    }
    std::printf("%lld\n", timer.nsecsElapsed() / 1000);
    return 0;
}
