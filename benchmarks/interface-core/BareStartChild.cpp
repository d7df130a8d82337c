// The floor for the process benchmarks: a bare QCoreApplication start, and with a socket path a
// bare QLocalSocket round trip to the benchmark (a message out, one byte back).

#include <QtCore/QCoreApplication>
#include <QtNetwork/QLocalSocket>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3 || qstrcmp(argv[1], "roundtrip") != 0) {
        return 0;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(argv[2]), QIODevice::ReadWrite);
    if (!socket.waitForConnected(5000)) {
        return 1;
    }
    socket.write("zorb://place/1,2,3/0,0,0,1");
    if (!socket.waitForBytesWritten(5000) || !socket.waitForReadyRead(5000)) {
        return 1;
    }
    return socket.read(1) == "k" ? 0 : 1;
}
