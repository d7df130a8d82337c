#include <QtCore/QCoreApplication>

#include <LogHandler.h>
#include <SharedLogging.h>

int main(int argc, char* argv[]) {
    qInstallMessageHandler(LogHandler::messageHandler);
    QCoreApplication app(argc, argv);
    qCInfo(sharedLog) << "Interface starting";
    return 0;
}
