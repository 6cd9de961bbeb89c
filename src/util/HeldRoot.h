#pragma once

#include "util/TreeWalker.h"

#include <QString>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace util {

// A site's root folder held from the destination check to the end of the road that places the
// site (create, copy, move, import). The folder above a root may be one another account writes:
// that account may rename the root away and put a link in its place at any moment. So the root
// is never reached through its path after the check: the folder above it is opened along the
// path with the links above it resolved (where it really is, as platform::SiteRoot judges it),
// one part at a time without following a link, and the root from that folder without following
// one; both stay open. Every step reaches the root through the held descriptor (fd(), or
// through() for a call that takes a path), and asks intact() before it goes on: a root that is no
// longer the folder at its path ends the road with lostMessage(), and nothing is placed anywhere
// but in the folder held.
class HeldRoot
{
public:
    // Holds the folder at path (absolute), made first when make is set (mode 0700; an existing
    // folder there is held as it is, and *made says which). Null with errno set when it cannot be
    // held so: ELOOP or ENOTDIR when a link or something else stands at its name or on the way.
    static std::shared_ptr<HeldRoot> hold(const QString &path, bool make, bool *made = nullptr);

    ~HeldRoot() = default;
    HeldRoot(const HeldRoot &) = delete;
    HeldRoot &operator=(const HeldRoot &) = delete;

    // The root as the road names it (absolute, cleaned), and as it really is (links above it
    // resolved).
    QString path() const { return m_path; }
    QString real() const { return m_real; }
    // The held root and the held folder above it.
    int fd() const { return m_fd.get(); }
    int parent() const { return m_parent.get(); }
    const std::string &name() const { return m_name; }
    // The root as it was when held.
    const struct stat &identity() const { return m_identity; }

    // Whether the road may go on there: the held root is still the folder of its name in the held
    // folder above, and its path, as written and as resolved, still leads to it.
    bool intact() const;

    // A path through the held descriptor, for a call that takes a path (a file of the site, a
    // program the road starts): /proc/<this process>/fd/<n>, which leads to the held folder
    // wherever it is and whatever stands at its name. Valid while this object lives.
    QString through() const { return m_through; }
    // The text with through() written as path(): how the user knows the folder.
    QString named(const QString &text) const;
    // A path below the root (absolute, below path() or through()) as one below through(); ""
    // when it lies elsewhere.
    QString below(const QString &pathBelow) const;

    // The road's one box when intact() fails.
    QString lostMessage() const;

private:
    HeldRoot() = default;

    QString m_path;
    QString m_real;
    QString m_through;
    std::string m_name;
    HeldFd m_parent;
    HeldFd m_fd;
    struct stat m_identity
    {
    };
};

} // namespace util
