#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content in one step (a new file renamed over the old one), keeping the old
// file's mode and, where the process may, its owner and group. A failed write leaves the old
// file as it was.
namespace util::AtomicFile {

bool write(const QString &path, const QByteArray &content);

} // namespace util::AtomicFile
