#pragma once

// What the fault tables share: the road driver (tests/operations/roaddriver.cpp) run as a child
// program, and a site folder's content at a moment.
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>

namespace roaddriver {

// Every file below root with a hash of its content, folders as "path/".
inline QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            out << rel + QLatin1Char('/');
        } else {
            out << rel + QLatin1Char(' ')
                    + QString::fromLatin1(QCryptographicHash::hash(testsupport::readFile(path),
                                                                   QCryptographicHash::Md5)
                                              .toHex());
        }
    }
    out.sort();
    return out;
}

// How one run of the driver ended: killed at its step, or done, and the messages it showed.
struct Run
{
    bool killed = false;
    bool done = false;
    QStringList messages;
    QString output;
};

inline Run drive(const QStringList &args)
{
    Run run;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral(ROADDRIVER_BIN), args);
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
    }
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.output = QString::fromUtf8(child.readAllStandardOutput())
        + QString::fromUtf8(child.readAllStandardError());
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("MESSAGE ")))
            run.messages << line.mid(8);
        run.done = run.done || line == QLatin1String("DONE");
    }
    return run;
}

} // namespace roaddriver
