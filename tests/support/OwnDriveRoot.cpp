// Linked into every test program (not through the support library, so that it is always in):
// a test that runs without the shared stack gets a drive root, data folder and hosts file of its
// own, made before main() and removed when the program ends, never the machine's default nor
// one another test or a user's program uses. Stack tests run on the fixture's drive root
// (WFM_STACK=1). Child programs a test starts inherit the drive root it made.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct OwnDriveRoot
{
    std::string folder;
    pid_t maker = 0;

    OwnDriveRoot()
    {
        const char *stack = std::getenv("WFM_STACK");
        if ((stack && std::strcmp(stack, "1") == 0) || std::getenv("WFM_OWN_DRIVE_ROOT"))
            return;
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wfm-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a drive root for the test: %s\n",
                         std::strerror(errno));
            std::exit(1);
        }
        folder = pattern;
        maker = ::getpid();
        std::filesystem::create_directories(folder + "/c");
        std::ofstream(folder + "/hosts") << "127.0.0.1\tlocalhost\n";
        ::setenv("WRENFIELDMOOR_DRIVE_C", (folder + "/c").c_str(), 1);
        ::setenv("WRENFIELDMOOR_HOSTS_FILE", (folder + "/hosts").c_str(), 1);
        ::setenv("WFM_OWN_DRIVE_ROOT", folder.c_str(), 1);
    }

    ~OwnDriveRoot()
    {
        // Only the program that made it removes it (a forked child that exits does not).
        if (folder.empty() || ::getpid() != maker)
            return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const OwnDriveRoot s_root;

} // namespace
