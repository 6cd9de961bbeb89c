#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace platform {

// The single-instance rule: a lock file named after the executable. A lock left behind by a
// crashed instance is taken over.
class InstanceLock
{
public:
    // Lock "<folder>/<name>.lock"; folder "" means $XDG_RUNTIME_DIR, or the temp folder.
    explicit InstanceLock(const QString &name, const QString &folder = {});
    ~InstanceLock();

    bool tryLock();
    bool isLocked() const;
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace platform
