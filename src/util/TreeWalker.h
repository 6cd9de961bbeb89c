#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <unistd.h>

// The one way the program, running as root, walks a tree another account may write (a site:
// the web server writes wp-content). Every folder is held open while its entries are worked on,
// and is the very folder that was listed (device and inode); every entry is reached from the
// folder held, never through a path, and no link is followed. An account that renames a listed
// folder and puts a link in its place meanwhile leads the walk nowhere: the entry is looked at
// once more and handed on as what it is then (a link, a file), never followed.
//
// A walk goes as deep as it is told, in memory that grows with the depth alone: it does not
// recurse, keeps one path for all levels, and holds a bounded number of folders open. Above
// those it keeps only which folder each was, and comes back up to it through ".." from the
// folder below, only when that is still the very folder it went down through: a tree moved
// meanwhile stops the walk there (Visitor::lostWayUp), never leads it elsewhere.
//
// Plain system calls and the C++ library only, for the walk itself: a removal may still run on
// a thread of its own while the program ends, and a forked reader walks with it too. (The fixed
// order alone compares names as the program's listings do, with Qt's text comparison.)
namespace util {

// A descriptor closed when it goes.
class HeldFd
{
public:
    explicit HeldFd(int fd = -1)
        : m_fd(fd)
    { }
    ~HeldFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFd(HeldFd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    HeldFd &operator=(HeldFd &&other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    HeldFd(const HeldFd &) = delete;
    HeldFd &operator=(const HeldFd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    // Hands the descriptor over; this holds nothing then.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// An entry of a held folder: its name and what it was when looked at (the entry itself, a link
// as a link).
struct HeldEntry
{
    std::string name;
    struct stat st;
    bool isFolder() const { return S_ISDIR(st.st_mode); }
    bool isFile() const { return S_ISREG(st.st_mode); }
    bool isLink() const { return S_ISLNK(st.st_mode); }
};

class TreeWalker
{
public:
    enum class Order {
        AsListed, // as the file system gives them
        Fixed, // names compared without regard to case, ties exactly (util::FolderListing's)
    };

    static constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Non-blocking, so that a pipe swapped in for a file stalls nothing.
    static constexpr int FileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // How deep a walk goes unless told otherwise (a removal goes as deep as the tree).
    static constexpr int MaxDepth = 256;

    // Where an entry is met.
    struct Place
    {
        int folder; // the held folder it is in
        const HeldEntry &entry;
        // its path below the folder walked, "/" between the parts; the walk's own, which changes
        // as soon as the call returns
        const std::string &below;
        int depth; // 0 for the entries of the folder walked
    };

    enum class Unopened {
        TooDeep, // below as many folders as the walk goes down
        KeptChanging, // not the folder listed, and not the folder looked at once more either
        Failed, // could not be looked at or opened (err)
    };

    enum class Go { Into, PassOver, Stop };

    // What a walk does with what it meets. enter says whether to go into the folder; every other
    // call returns false to stop the walk.
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        // A folder, held open as listed (fd), before its entries.
        virtual Go enter(const Place &, int fd) { return Go::Into; }
        // The entries of a folder gone into (below: "" for the folder walked), as listed and
        // before any of them is handed on: what a listing of that folder alone shows, met before
        // anything below them.
        virtual bool listed(const std::string &below, int fd, const std::vector<HeldEntry> &)
        {
            return true;
        }
        // The same folder once its entries were walked.
        virtual bool leave(const Place &, int fd) { return true; }
        // Anything but a folder: a file, a link, a pipe (place.entry.st tells).
        virtual bool other(const Place &) { return true; }
        // A folder that could not be held as listed. Passed over by default.
        virtual bool unopened(const Place &, Unopened, int err) { return true; }
        // A folder whose entries could not be listed (below: "" for the folder walked).
        virtual bool unlisted(const std::string &below, int err) { return true; }
        // The folder at below no longer lies in the folder the walk went down through (moved
        // meanwhile: err ESTALE), or its way up could not be opened (err): the walk stops here,
        // with all above it unfinished, and returns false.
        virtual void lostWayUp(const std::string &below, int err) { }
    };

    // maxDepth: folders gone down into on one way, beyond which a folder is TooDeep.
    explicit TreeWalker(Order order = Order::AsListed, int maxDepth = MaxDepth)
        : m_order(order)
        , m_maxDepth(maxDepth)
    { }

    // Walks the entries below the held folder, depth first, a folder's entries right after it.
    // A folder that is not the one listed by the time it is opened is looked at once more and
    // handed on as what it is then (a link or a file to other, another folder entered as that
    // one); one gone meanwhile is passed over. False when the visitor stopped the walk or the
    // way back up was lost.
    bool walk(int folder, Visitor &visitor) const;

    // Opens an absolute folder path one part at a time without following any link; -1 with
    // errno set (ELOOP or ENOTDIR: a link or a file is in the way).
    static int openFolderNoLinks(const char *path);

    // The names in the held folder, but for "." and ".."; false (errno set) when it could not
    // be listed whole.
    static bool namesIn(int folder, std::vector<std::string> *names);
    static std::vector<std::string> namesIn(int folder);

    // The entries of the held folder, each looked at without following it, in the order given;
    // an entry that cannot be looked at (gone since the listing) is left out. False (errno set)
    // when the folder could not be listed whole.
    static bool entriesIn(int folder, Order order, std::vector<HeldEntry> *entries);

    // Opens name below the held folder at as the folder listed (device and inode of listed);
    // -1 with errno ENOENT when it is gone, ELOOP or ENOTDIR when a link or something else is
    // there now, ESTALE when another folder is.
    static int openFolderAsListed(int at, const char *name, const struct stat &listed);

    // Opens name below the held folder at when it is a regular file, without following a link
    // (FileFlags | extraFlags); held gets what it is. -1 with errno ELOOP when it is a link,
    // EINVAL when it is no regular file (a pipe, a folder).
    static int openRegularFile(int at, const char *name, struct stat *held, int extraFlags = 0);

    // Opens the regular file at relative ("a/b/c") below the held folder at, each part opened
    // from the held folder above without following a link (openRegularFile for the file). A link
    // on the way or in the file's place is read from the held folder it is in and taken a part
    // at a time from there, only while it stays below at: one that is absolute or climbs above
    // at ends the open (ELOOP), so nothing outside at is ever reached. folder, when given, gets
    // the held folder the file is in, and name its name there, also when the file is missing
    // (-1, ENOENT). -1 with errno set.
    static int openFileBelow(int at, const std::string &relative, struct stat *held,
                             HeldFd *folder = nullptr, std::string *name = nullptr);

    // Reads the whole regular file at relative below the held folder at (openFileBelow).
    static bool readFileBelow(int at, const std::string &relative, std::string *bytes);

    // Gives the file at relative below the held folder at (openFileBelow) the content bytes in
    // one step: a new file is made beside it in its held folder (O_CREAT | O_EXCL | O_NOFOLLOW),
    // takes the old file's mode (no set-ID bits) and owner, or newMode when there was none, and
    // is renamed over it in that same held folder. Nothing is written when the file cannot be
    // reached so, or is no regular file: false, errno set.
    static bool replaceFileBelow(int at, const std::string &relative, const std::string &bytes,
                                 mode_t newMode);

    // Whether both describe the same file.
    static bool same(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

private:
    // How many folders one walk holds open at most: a share of the descriptors the process may
    // have, so that walks on other threads and the files a visitor opens still find some.
    static int heldAtMost();

    // Hands the entry on to the visitor; into gets the folder to go down into, if any. False
    // when the visitor stopped the walk.
    bool visit(int folder, HeldEntry &entry, const std::string &below, int depth, Visitor &visitor,
               HeldFd *into) const;

    Order m_order;
    int m_maxDepth;
};

} // namespace util
