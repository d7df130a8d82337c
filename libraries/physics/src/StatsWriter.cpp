// Writes the step's timing zones to a text file.
#include "StatsWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QTextStream>

StatsWriter::StatsWriter(const QString& fileName) : _file(fileName) {
    // A link planted at the name would redirect the truncation to another file.
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 && !_file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
    }
}

StatsWriter::~StatsWriter() {
    _file.close();
}

void StatsWriter::process(ProfileZoneTree::Iterator& iterator, const QString& context) {
    if (!_file.isOpen() || _file.error() != QFileDevice::NoError) {
        return;
    }
    QTextStream stream(&_file);
    stream << context << iterator.getCurrentParentName() << " = " << iterator.getCurrentParentTotalTime() * 1000.0
           << "\n";
}
