// A tiny program the process tests run: it does what its arguments say, in order.
//   out TEXT     write TEXT and a newline to standard output
//   err TEXT     write TEXT and a newline to standard error
//   flood N      write N bytes to standard output
//   sleep MS     sleep
//   hang         ignore SIGTERM and sleep for a long time
//   cat          copy standard input to standard output
//   crash        abort
//   exit N       exit with code N
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        const char *arg = i + 1 < argc ? argv[i + 1] : "";
        if (cmd == "out") {
            std::printf("%s\n", arg), std::fflush(stdout), ++i;
        } else if (cmd == "err") {
            std::fprintf(stderr, "%s\n", arg), ++i;
        } else if (cmd == "flood") {
            const long n = std::atol(arg);
            std::string block(4096, 'x');
            for (long done = 0; done < n; done += long(block.size()))
                std::fwrite(block.data(), 1, std::min<long>(long(block.size()), n - done), stdout);
            std::fflush(stdout), ++i;
        } else if (cmd == "sleep") {
            usleep(useconds_t(std::atol(arg)) * 1000), ++i;
        } else if (cmd == "hang") {
            std::signal(SIGTERM, SIG_IGN);
            sleep(600);
        } else if (cmd == "cat") {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
                std::fwrite(buf, 1, n, stdout);
        } else if (cmd == "crash") {
            std::abort();
        } else if (cmd == "exit") {
            return std::atoi(arg);
        }
    }
    return 0;
}
