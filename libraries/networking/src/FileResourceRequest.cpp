#include "FileResourceRequest.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSelector>

#include <DependencyManager.h>
#include <FileUtils.h>
#include <PathUtils.h>
#include <StatTracker.h>

#include "HttpDate.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"
#include "ResourceManager.h"

void FileResourceRequest::doSend() {
    countStat("StartedFileRequest");
    const bool isQrc = _url.scheme() == NetworkingConstants::SCHEME_QRC;
    QString filename;
    if (isQrc) {
        filename = ":/" + _url.path(QUrl::FullyDecoded);
    } else {
        filename = PathUtils::expandTildeUrl(_url).toLocalFile();
        if (filename.isEmpty()) {
            filename = _url.toString();
        }
    }
    QFileSelector selector;
    selector.setExtraSelectors(resourceFileSelectors());
    filename = selector.select(filename);

    qint64 fileSize = 0;
    Result result = Success;
    if (!_byteRange.isValid()) {
        result = InvalidByteRange;
    } else if (!isQrc && !ResourceManager::isLocalFileTrusted(filename)) {
        // Checked before the file is looked at, so a refused path reveals nothing about itself.
        qCWarning(networkingLogCategory) << "Refusing to read a local file that was not opened locally:" << filename;
        result = AccessDenied;
    } else if (!QFileInfo::exists(filename)) {
        result = NotFound;
    } else {
        const QFileInfo info(filename);
        setProperty("last-modified", formatHttpDate(info.lastModified().toMSecsSinceEpoch()));
        QFile file(filename);
        if (!file.open(QFile::ReadOnly)) {
            result = AccessDenied;
        } else {
            fileSize = file.size();
            ByteRange range = _byteRange;
            if (!range.fixupRange(fileSize)) {
                result = InvalidByteRange;
            } else {
                _byteRange = range;
                if (range.fromInclusive > 0) {
                    file.seek(range.fromInclusive);
                }
                _data = file.read(range.size());
                result = Success;
            }
        }
    }
    finish(result);
    if (result == Success) {
        countStat("SuccessfulFileRequest");
        countStat("FILEBytesDownloaded", fileSize);
    } else {
        countStat("FailedFileRequest");
    }
}
