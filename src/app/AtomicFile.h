#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file so that readers see either the old content or the new, never a part:
// the text goes to a temporary file beside the target, which then replaces it by rename.
namespace AtomicFile {

enum Access { OwnerOnly, SharedReadable }; // 0600 or 0644
enum Folder { CreateFolder, DontCreateFolder };

// "" on success, else what went wrong.
QString write(const QString &path, const QByteArray &content, Access access,
              Folder folder = CreateFolder);

} // namespace AtomicFile
