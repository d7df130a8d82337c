#pragma once

// File helpers shared by the writers of output files, the resource loaders and the log viewer.

class QString;
class QStringList;

// "{DATE}" becomes the local date as yyyyMMdd and "{TIME}" the local time as HHmm.
QString replaceDateTimeTokens(const QString& fileName);

// A relative name is placed under the Documents folder; an absolute one is returned as it is.
QString documentsRelativePath(const QString& fileName);

// Whether a file name that may come from a script stays inside the Documents folder once placed
// there: not empty, not absolute, and with no ".." component.
bool isSafeDocumentsRelativeName(const QString& fileName);

// documentsRelativePath for names that may come from scripts: empty, with a warning, for a name
// that would leave the Documents folder.
QString safeDocumentsRelativePath(const QString& fileName);

// Removes an existing file and creates the missing folders, so that the caller can write afresh.
bool prepareFileForWriting(const QString& filePath);

// The whole of a text file, or an empty string when it cannot be read.
QString readWholeFile(const QString& filePath);

const QStringList& resourceFileSelectors();

// The "webengine" (or platform) variant of a resource file when there is one, else the path itself.
QString selectResourceFile(const QString& filePath);

// Shows a file or folder in the desktop's file browser; nothing happens for a missing path.
void revealInFileBrowser(const QString& path);
