#include "HelperPolicy.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace helper {

using platform::CommandLine::Step;

namespace {

// Resolves symbolic links of the folders along the way, so a link inside the stack cannot
// point a copy elsewhere.
QString real(const QString &path)
{
    const QFileInfo info(path);
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (dir.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return dir + QLatin1Char('/') + info.fileName();
}

bool under(const QString &path, const QString &folder)
{
    const QString f = QFileInfo(folder).canonicalFilePath();
    return !f.isEmpty() && platform::Paths::isInside(real(path), f) && real(path) != f;
}

bool isLocalUrl(const QString &url)
{
    static const QRegularExpression rx(
        QStringLiteral("^https?://(127\\.0\\.0\\.1|localhost)(:[0-9]+)?/[^\\s]*$"));
    return rx.match(url).hasMatch();
}

QString programRefusal(const Step &step, const Places &where)
{
    const QString program = QDir::cleanPath(step.program);
    if (program == where.stack + QStringLiteral("/xampp_cli")) {
        static const QStringList verbs
            = { QStringLiteral("start"),  QStringLiteral("restart"), QStringLiteral("stop"),
                QStringLiteral("status"), QStringLiteral("xampp"),   QStringLiteral("apache"),
                QStringLiteral("mysql") };
        for (const QString &a : step.arguments) {
            if (!verbs.contains(a.toLower()))
                return QStringLiteral("xampp_cli does not take \"%1\"").arg(a);
        }
        return {};
    }
    if (program == where.stack + QStringLiteral("/other/curl")) {
        const QStringList &a = step.arguments;
        qsizetype i = 0;
        if (a.size() >= 2 && a.at(0) == QLatin1String("--max-time")) {
            bool ok = false;
            a.at(1).toInt(&ok);
            if (!ok)
                return QStringLiteral("curl --max-time needs a number");
            i = 2;
        }
        if (a.size() != i + 1 || !isLocalUrl(a.at(i)))
            return QStringLiteral("curl may only fetch one page of the local web server");
        return {};
    }
    if (program == where.stack + QStringLiteral("/qj-plugins/qj-cli/platform/win32/boot")) {
        const QStringList &a = step.arguments;
        if (a.size() < 3 || a.at(0) != QLatin1String("php") || a.at(1) != QLatin1String("-f")
            || !under(a.at(2), where.stack))
            return QStringLiteral("boot may only run php -f on a file of the stack");
        for (qsizetype i = 3; i < a.size(); ++i) {
            if (!a.at(i).startsWith(QLatin1String("qj_runtime=")))
                return QStringLiteral("boot php takes only qj_runtime= after the file");
        }
        return {};
    }
    return QStringLiteral("%1 is not a program the helper runs").arg(step.words.value(0));
}

} // namespace

Places places()
{
    Places p;
    p.stack = QDir::cleanPath(platform::Paths::stackFolder());
    p.dataTemp = QDir::cleanPath(platform::Paths::sharedPreferences()
                                 + QStringLiteral("/.wrenfieldmoor/temp"));
    p.hostsFile = QDir::cleanPath(platform::Paths::hostsFile());
    return p;
}

QString refusal(const QList<Step> &steps, const Places &where)
{
    for (const Step &step : steps) {
        QString why;
        switch (step.kind) {
        case Step::Kind::Echo:
            break;
        case Step::Kind::Copy:
        case Step::Kind::XCopy:
            for (const QString &s : step.sources) {
                if (!under(s, where.dataTemp))
                    why = QStringLiteral("copies come only from the program's temp folder, not %1")
                              .arg(s);
            }
            for (const QString &t : step.targets) {
                if (!under(t, where.stack) && QDir::cleanPath(t) != where.hostsFile)
                    why = QStringLiteral("copies go only into the stack or the hosts file, not %1")
                              .arg(t);
            }
            break;
        case Step::Kind::Delete:
        case Step::Kind::RemoveDir:
            for (const QString &t : step.targets) {
                if (!under(t, where.dataTemp) && !under(t, where.stack + QStringLiteral("/tmp")))
                    why = QStringLiteral("deletes only in the program's temp folders, not %1")
                              .arg(t);
            }
            for (qsizetype i = 2; i < step.arguments.size(); ++i) {
                if (!under(step.arguments.at(i), where.dataTemp)
                    && !under(step.arguments.at(i), where.stack + QStringLiteral("/tmp")))
                    why = QStringLiteral("deletes only in the program's temp folders");
            }
            break;
        case Step::Kind::Program:
            why = programRefusal(step, where);
            break;
        }
        if (!why.isEmpty())
            return QStringLiteral("Refused: ") + why + QStringLiteral(" (in \"") + step.text
                + QStringLiteral("\").");
    }
    return {};
}

} // namespace helper
