/*
 * Prepares each fuzz process once: installs a Qt message handler that drops log lines unless
 * WFM_FUZZ_VERBOSE is set but still aborts on fatal ones, builds one QCoreApplication from the
 * program name alone, and lazily creates one temporary scratch folder per process.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

namespace fuzz {

namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
    if (qEnvironmentVariableIsSet("WFM_FUZZ_VERBOSE"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

std::unique_ptr<QTemporaryDir> &scratch()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

void start(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    static int count = 1;
    // Static because QCoreApplication keeps references to count and args; passing only argv[0]
    // keeps the fuzzer's own flags away from Qt.
    static char *args[] = { (*argv)[0], nullptr };
    static QCoreApplication application(count, args);
}

QString scratchFolder()
{
    auto &dir = scratch();
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                              + QStringLiteral("/wfm-fuzz-XXXXXX"));
        if (!dir->isValid())
            fail("no scratch folder", __FILE__, __LINE__);
        // The atexit reset destroys the QTemporaryDir, which removes the folder when the process
        // exits normally.
        std::atexit([] { scratch().reset(); });
    }
    return dir->path();
}

} // namespace fuzz
