#include "SiteAnswer.h"

#include "ProgressPage.h"

#include "platform/Dialogs.h"
#include "site/SitePermissions.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace operations {

namespace {

int s_waitSeconds = 20;

struct Answer
{
    int status = 0; // 0: no HTTP answer
    QString reason; // the status line's text, or the network error
    QByteArray location;
    QByteArray type;
    QByteArray body; // up to MaxBody bytes
};

constexpr qint64 MaxBody = 1024 * 1024;

// One GET of http://<host>/ from 127.0.0.1:80 for each host, the host name sent as the
// request's Host; the requests go out together, and each ends within timeoutMs.
std::vector<Answer> ask(const QStringList &hosts, int timeoutMs)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    std::vector<Answer> answers(static_cast<size_t>(hosts.size()));
    std::vector<QNetworkReply *> replies;
    qsizetype open = hosts.size();
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1/")));
        request.setRawHeader("Host", hosts.at(i).toUtf8());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = manager.get(request);
        replies.push_back(reply);
        Answer &a = answers[static_cast<size_t>(i)];
        QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&open, &loop] {
            if (--open == 0)
                loop.quit();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop,
                         [&a, reply] { a.body += reply->readAll().left(MaxBody - a.body.size()); });
    }
    timer.start(timeoutMs);
    if (open > 0)
        loop.exec();
    timer.stop();
    for (size_t i = 0; i < replies.size(); ++i) {
        QNetworkReply *reply = replies[i];
        // Only the timer aborts a request.
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError;
        Answer &a = answers[i];
        a.body += reply->readAll().left(MaxBody - a.body.size());
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.location = reply->rawHeader("Location");
        a.type = reply->rawHeader("Content-Type");
        if (a.status > 0)
            a.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        else
            a.reason = timedOut
                ? QStringLiteral("no answer within %1 seconds").arg(timeoutMs / 1000)
                : reply->errorString();
        delete reply;
    }
    return answers;
}

bool sameAnswer(const Answer &a, const Answer &b)
{
    return a.status == b.status && a.location == b.location && a.type == b.type && a.body == b.body;
}

// A name no site of the stack can have (the top-level name "invalid" is never delegated): the
// web server answers it from its default host.
const QString UnservedName = QStringLiteral("wrenfieldmoor-unserved.invalid");

bool transient(const Answer &a)
{
    return a.status == 0 || a.status == 502 || a.status == 503 || a.status == 504;
}

} // namespace

int SiteAnswer::waitSeconds()
{
    return s_waitSeconds;
}

void SiteAnswer::setWaitSeconds(int seconds)
{
    s_waitSeconds = seconds;
}

QString SiteAnswer::closedFolder(const QString &root, const QString &account)
{
    const passwd *pw = ::getpwnam(QFile::encodeName(account).constData());
    if (!pw)
        return QString();
    const uid_t uid = pw->pw_uid;
    if (uid == 0)
        return QString();
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(count > 0 ? count : 0));
    const auto allows = [&](const struct stat &st, mode_t want) {
        // Permission classes as the kernel applies them: owner, else group, else others.
        if (st.st_uid == uid)
            return (st.st_mode & (want << 6)) == (want << 6);
        for (const gid_t g : groups)
            if (st.st_gid == g)
                return (st.st_mode & (want << 3)) == (want << 3);
        return (st.st_mode & want) == want;
    };

    const QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QString path;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < parts.size(); ++i) {
        path = i < 0 ? QStringLiteral("/") : QDir::cleanPath(path + QLatin1Char('/') + parts[i]);
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QString();
        const bool last = i == parts.size() - 1;
        if (!allows(st, last ? (S_IROTH | S_IXOTH) : S_IXOTH))
            return path;
    }
    return QString();
}

QString SiteAnswer::problem(const QString &siteName, const QString &root)
{
    const QString address = QStringLiteral("http://") + siteName + QLatin1Char('/');
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + qint64(s_waitSeconds) * 1000;
    // The default host is asked beside the site: its answer is needed when the site answers.
    Answer a;
    Answer unserved;
    for (;;) {
        const std::vector<Answer> both = ask({ siteName, UnservedName }, 10000);
        a = both[0];
        unserved = both[1];
        if (!transient(a) || QDateTime::currentMSecsSinceEpoch() >= until)
            break;
        QEventLoop pause;
        QTimer::singleShot(500, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (a.status > 0 && a.status < 400) {
        // Any name the web server has no host for is answered by its default host (the stack's
        // own pages): an answer the same as for a name no site has did not come from this site.
        if (transient(unserved))
            unserved = ask({ UnservedName }, 10000)[0];
        if (!sameAnswer(a, unserved))
            return QString();
        return QStringLiteral("The site %1 is not served: the web server answers its name with "
                              "its default pages, as for any name it has no site for, not from "
                              "the site's folder %2. The site's virtual host is not installed.")
            .arg(address, QDir::toNativeSeparators(root));
    }

    QString text = QStringLiteral("The site %1 does not answer: ").arg(address);
    if (a.status > 0)
        text += QStringLiteral("the web server answered %1 %2.").arg(a.status).arg(a.reason);
    else
        text += QStringLiteral("the web server on 127.0.0.1 gave no answer (%1).").arg(a.reason);
    const QString account = SitePermissions::WebServerUser();
    const QString closed = closedFolder(root, account);
    if (!closed.isEmpty())
        text += QStringLiteral(" The web server runs as %1, which may not open the folder %2; "
                               "choose a site root that %1 can read.")
                    .arg(account, QDir::toNativeSeparators(closed));
    return text;
}

bool SiteAnswer::finish(ProgressPage &progress, const QString &siteName, const QString &root)
{
    const QString why = problem(siteName, root);
    // The reason stays on the page once its box is closed.
    const QString text = why.isEmpty() ? QString() : QStringLiteral("Error - ") + why;
    progress.end(why.isEmpty(), text);
    if (!why.isEmpty())
        platform::showMessage(text, platform::Dialogs::Icon::Stop);
    return why.isEmpty();
}

} // namespace operations
