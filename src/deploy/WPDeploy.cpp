#include "WPDeploy.h"

#include "HttpGet.h"
#include "PlainHttp.h"
#include "TrustedCertificates.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/FolderListing.h"
#include "util/Sys.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/DeployContainer.h"
#include "wizard/ui/ProgressWheel.h"
#include "xmlrpc/Client.h"
#include "xmlrpc/Message.h"
#include "xmlrpc/Value.h"

#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace deploy {

namespace {

const char *const ControlProperty = "wfmDeployControl";
const QString ZipEntry = QStringLiteral("temp-qj-deploy");
const QString CompressedKinds = QStringLiteral(
    "|aac|jpg|gif|png|mpg|mpeg|mp3|mp4|mov|ogg|wmv|flv|swf|zip|gzip|tar|rar|gz|7z|s7z|cab|dmg|"
    "sit|sfx|");

const QString TextLoadingDB = QStringLiteral("Please wait. Loading database on server.");
const QString TextXfering = QStringLiteral("Please wait. Transferring files to the server.");

void designFont(QWidget *w)
{
    QFont font(ui::Common::systemFamily());
    font.setPixelSize(ui::Common::designTextSize);
    w->setFont(font);
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(pal);
}

QLabel *designLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    designFont(label);
    return label;
}

bool accepted(const QString &text)
{
    return text.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("more"), Qt::CaseInsensitive) == 0;
}

bool isOk(const QString &text)
{
    return text.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

// Server text for a message: without markup, at most 255 characters.
QString shown(const QString &text)
{
    return Extends_String::StripTags(text).left(255);
}

} // namespace

WPDeploy *WPDeploy::attach(ui::DeployContainer *container)
{
    if (!container)
        return nullptr;
    if (WPDeploy *existing = of(container))
        return existing;
    return new WPDeploy(container);
}

WPDeploy *WPDeploy::of(const ui::DeployContainer *container)
{
    if (!container)
        return nullptr;
    return qobject_cast<WPDeploy *>(container->property(ControlProperty).value<QObject *>());
}

WPDeploy::WPDeploy(ui::DeployContainer *container)
    : QObject(container)
    , m_container(container)
{
    container->setProperty(ControlProperty, QVariant::fromValue<QObject *>(this));

    m_pwLoadingDB = new ui::ProgressWheel(container);
    m_pwLoadingDB->setObjectName(QStringLiteral("pwLoadingDB"));
    m_pwLoadingDB->setGeometry(93, 44, 16, 16);
    m_pwLoadingDB->hide();

    m_lblLoadingDB = designLabel(container, "lblLoadingDB", QRect(116, 40, 335, 20), TextLoadingDB);

    m_chkLoadingDB = new QCheckBox(container);
    m_chkLoadingDB->setObjectName(QStringLiteral("chkLoadingDB"));
    m_chkLoadingDB->setGeometry(93, 41, 20, 20);
    m_chkLoadingDB->setChecked(true);
    m_chkLoadingDB->setEnabled(false);
    m_chkLoadingDB->hide();

    m_lblXfering = designLabel(container, "lblXfering", QRect(56, 14, 401, 20), TextXfering);

    m_pgbXfer = new QProgressBar(container);
    m_pgbXfer->setObjectName(QStringLiteral("pgbXfer"));
    m_pgbXfer->setGeometry(56, 45, 345, 20);
    m_pgbXfer->setRange(0, 100);
    m_pgbXfer->setValue(0);
    m_pgbXfer->setTextVisible(false);

    m_client = XMLRPC::Client::create();
    m_client->addCaCertificates(TrustedCertificates::all());
    Event_Open();
}

void WPDeploy::Event_Open()
{
    m_client->setID(QString::fromLatin1(App::DeployReceiverID));
    App::registerReplyReceiver(QString::fromLatin1(App::DeployReceiverID),
                               App::ReplyReceiverAccessor([guard = QPointer<WPDeploy>(this)] {
                                   return static_cast<XMLRPCReplyReceiver *>(guard.data());
                               }));
}

bool WPDeploy::Busy() const
{
    return m_container && m_container->Busy();
}

void WPDeploy::setBusy(bool on)
{
    if (m_container)
        m_container->setBusy(on);
}

bool WPDeploy::CancelXfer() const
{
    return m_container && m_container->CancelXfer();
}

void WPDeploy::setCancelXfer(bool on)
{
    if (m_container)
        m_container->setCancelXfer(on);
}

qint64 WPDeploy::maxPostSize() const
{
    return m_container ? m_container->maxPostSize() : 1048576;
}

bool WPDeploy::compresses(const QString &path, qint64 size)
{
    const QString ext = Extends_String::GetRightMost(path, QStringLiteral("."));
    return size > CompressAbove
        && !CompressedKinds.contains(u'|' + ext + u'|', Qt::CaseInsensitive);
}

QString WPDeploy::runnerUrl(const QString &endpoint)
{
    // The runner lives in the folder of the endpoint the session was given by, so the session
    // goes back to that server only, and a site in a sub-folder finds its runner.
    QUrl url(endpoint);
    QString path = url.path();
    path.truncate(path.lastIndexOf(u'/') + 1);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    url.setPath(path + QStringLiteral("qj-deploy/database_runner.php"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QByteArray WPDeploy::runnerForm(const QString &session, const QString &operation)
{
    return QByteArrayLiteral("session_id=") + QUrl::toPercentEncoding(session)
        + QByteArrayLiteral("&operation=") + QUrl::toPercentEncoding(operation);
}

// --- The transfer -----------------------------------------------------------------------------

void WPDeploy::Deploy(const QString &folder, const QString &url, const QString &user,
                      const QString &password)
{
    m_lblXfering->show();
    m_pgbXfer->show();
    m_lblLoadingDB->setText(TextLoadingDB);
    m_lblLoadingDB->hide();
    m_chkLoadingDB->hide();
    m_pwLoadingDB->hide();

    setCancelXfer(false);
    setBusy(false);
    m_pgbXfer->setValue(0);

    m_client->setRPCServer(url);
    m_url = url;
    sUsername = user;
    m_password = password;
    fiXferRoot = folder;
    files.clear();
    nTotalData = 0;
    m_active = true;
    m_cancelRan = false;
    m_finished = false;

    // Plain http carries the login and the whole site in clear: only with the user's consent.
    if (!PlainHttp::agreed(url)) {
        endUnsent();
        return;
    }

    // A folder of the upload that could not be listed ends the deployment before anything is
    // sent, as a refusal of plain http does: nothing of the site reaches the live server.
    if (const QString unlisted = QueueFolder(folder); !unlisted.isEmpty()) {
        platform::showStop(QStringLiteral("Error - ") + unlisted);
        endUnsent();
        return;
    }
    BeginXfer();
    Sys::WaitSeconds(2);
    SendPosts();
    if (!CancelXfer())
        EndXfer();
    else if (!m_cancelRan)
        // A failure of the last post (or of the opening call with nothing to send) leaves no
        // check to come; the transfer still winds down, so the page can move on.
        Cancel();
    m_active = false;
    m_tempFolder.clear();
}

namespace {

// A link's target as it is spelled; "" when it cannot be read.
QString linkText(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return n > 0 && size_t(n) < sizeof target ? QFile::decodeName(QByteArray(target, int(n)))
                                              : QString();
}

// The files below folder in upload order: entries in a fixed case-insensitive name order, a
// sub-folder's files before the items that follow it. The upload folder is the program's own
// staged copy, whose links all stay inside it (LinkStaysInside against root): a link travels as
// what it leads to, and a folder already being walked is not walked again inside itself. A
// folder that is there but cannot be listed, or whose real path cannot be resolved (a path too
// long), ends the walk, its why in unlisted: its files would otherwise stay behind unsaid. One
// that is gone, or a link that leads nowhere, is nothing to send.
void queueFiles(const QString &root, const QString &folder, QStringList &files,
                QStringList &walking, QString *unlisted)
{
    const QByteArray path = QFile::encodeName(folder);
    char *real = ::realpath(path.constData(), nullptr);
    if (!real) {
        // Gone meanwhile, or a link that now leads nowhere: nothing there to send.
        if (errno != ENOENT)
            *unlisted = Extends_FolderItem::unlistedText(folder, errno);
        return;
    }
    const QString canonical = QFile::decodeName(real);
    ::free(real);
    if (walking.contains(canonical))
        return;
    walking << canonical;
    int err = 0;
    QFileInfoList entries = util::FolderListing::entries(folder, &err);
    if (err != 0) {
        *unlisted = Extends_FolderItem::unlistedText(folder, err);
        return;
    }
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    order.setNumericMode(false);
    std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        return order.compare(a.fileName(), b.fileName()) < 0;
    });
    const QDir top(root);
    for (const QFileInfo &entry : std::as_const(entries)) {
        if (entry.isSymLink()
            && !Extends_FolderItem::LinkStaysInside(top.relativeFilePath(entry.absoluteFilePath()),
                                                    linkText(entry.absoluteFilePath())))
            continue; // a link that could lead the upload out of the site
        // Listed, yet what it is cannot be told (its path too long): it may be a folder.
        struct stat st;
        if (!entry.isSymLink() && !entry.exists()
            && ::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) != 0
            && errno != ENOENT) {
            *unlisted = Extends_FolderItem::unlistedText(entry.absoluteFilePath(), errno);
            return;
        }
        if (entry.isDir()) {
            queueFiles(root, entry.absoluteFilePath(), files, walking, unlisted);
            if (!unlisted->isEmpty())
                return;
        } else if (entry.isFile()) {
            if (entry.fileName().compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
                continue;
            files.append(Extends_FolderItem::ShellSafePath(entry.absoluteFilePath()));
        }
    }
    walking.removeLast();
}

} // namespace

QString WPDeploy::QueueFolder(const QString &folder)
{
    QStringList walking;
    QString unlisted;
    queueFiles(folder, folder, files, walking, &unlisted);
    if (!unlisted.isEmpty())
        files.clear();
    return unlisted;
}

void WPDeploy::endUnsent()
{
    setCancelXfer(true);
    m_cancelRan = true;
    m_active = false;
    m_lblXfering->hide();
    m_pgbXfer->hide();
    m_lblLoadingDB->setText(QStringLiteral("Deployment cancelled."));
    m_lblLoadingDB->show();
    m_chkLoadingDB->show();
    if (m_container)
        emit m_container->Cancelled();
}

bool WPDeploy::await(const XMLRPC::Message &message)
{
    setBusy(true);
    m_client->SendMessage(message);
    while (Busy()) {
        if (CancelXfer()) {
            Cancel();
            return false;
        }
        Sys::DoEvents(20);
    }
    return true;
}

void WPDeploy::BeginXfer()
{
    XMLRPC::Message message(QStringLiteral("qj_begin_xfer"));
    message.AddParam(sUsername);
    message.AddParam(m_password);
    await(message);
}

QString WPDeploy::piecePath(const QString &file) const
{
    return u'/' + QDir(fiXferRoot).relativeFilePath(file);
}

QByteArray WPDeploy::zipped(const QByteArray &chunk)
{
    if (m_tempFolder.isEmpty()) {
        // A folder of this transfer's own (mode 0700) rather than fixed names in the shared
        // temporary folder, where another user could plant a link.
        const QString base = App::instance() && !App::instance()->Temporary.isEmpty()
            ? App::instance()->Temporary
            : QDir::tempPath();
        QTemporaryDir dir(base + QStringLiteral("/wfm-deploy-XXXXXX"));
        if (!dir.isValid())
            throw platform::RuntimeError(0, QStringLiteral("Unable to create a temporary folder."));
        dir.setAutoRemove(false);
        m_tempFolder = dir.path();
    }
    const QString piece = m_tempFolder + u'/' + ZipEntry;
    QFile::remove(piece);
    QFile out(piece);
    if (!out.open(QIODevice::WriteOnly) || out.write(chunk) != chunk.size())
        throw platform::RuntimeError(0, QStringLiteral("Unable to write ") + piece);
    out.close();
    const QString archive = Extends_FolderItem::Zip(piece);
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        QFile::remove(piece);
        throw platform::RuntimeError(0, QStringLiteral("Unable to compress ") + piece);
    }
    const QByteArray data = in.readAll();
    in.close();
    QFile::remove(archive);
    QFile::remove(piece);
    return data;
}

void WPDeploy::fail(const QString &message)
{
    platform::showStop(message);
    setCancelXfer(true);
}

qint64 WPDeploy::serializedSize(const XMLRPC::Message &message)
{
    return message.Serialize().toUtf8().size();
}

qint64 WPDeploy::chunkFor(qint64 room)
{
    // Base64 turns every 57 bytes into a line of 76 characters and a line break.
    return room <= 0 ? 0 : (room / 78) * 57;
}

QByteArray WPDeploy::nextChunk(QIODevice &file, qint64 size, bool *failed)
{
    *failed = false;
    const QByteArray data = file.read(size);
    // A read that brings nothing before the end is a failure, never an empty piece: the
    // transfer would otherwise post empty pieces of the file for ever.
    if (data.isEmpty() && !file.atEnd()) {
        *failed = true;
        return QByteArray();
    }
    return data;
}

void WPDeploy::SendPosts()
{
    const QString method = QStringLiteral("qj_receive_xfer");
    XMLRPC::Message message(method);
    message.AddParam(sUsername);
    message.AddParam(m_password);
    nTotalData = 0;
    const qint64 budget = maxPostSize();
    // What every post carries besides its pieces, and what a message without parameters takes.
    const qint64 envelope = serializedSize(message);
    const qint64 bare = serializedSize(XMLRPC::Message(method));
    auto pieceSize = [&](const QString &pathText, bool compressed, const QByteArray &data) {
        XMLRPC::Message piece(method);
        piece.AddParam(pathText);
        piece.AddParam(compressed);
        piece.AddParam_Binary(data);
        return serializedSize(piece) - bare;
    };
    auto post = [&]() {
        if (!await(message))
            return false;
        message.Destroy();
        message.AddParam(sUsername);
        message.AddParam(m_password);
        nTotalData = 0;
        return true;
    };

    const QStringList queue = files;
    m_pgbXfer->setMaximum(std::max<qsizetype>(0, queue.size() - 1));
    m_pgbXfer->setValue(0);

    for (qsizetype i = 0; i < queue.size(); ++i) {
        const QString path = queue.at(i);
        QFile file(path);
        m_pgbXfer->setValue(int(i));
        Sys::Yield();
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Error - Unable to read ") + path);
            Cancel();
            return;
        }
        const bool compressed = compresses(path, file.size());
        const QString pathText = piecePath(path);
        // Each post stays within the server's budget: the chunk is cut so that its Base64 text,
        // its path and markup and the post's own envelope fit, with room for the zip format's
        // headers when it travels zipped.
        const qint64 room = budget - envelope - pieceSize(pathText, compressed, QByteArray())
            - (compressed ? ZipSlack : 0);
        const qint64 chunkSize = chunkFor(room);
        if (chunkSize < 1) {
            fail(QStringLiteral("Error - The server accepts posts of at most ")
                 + QString::number(budget) + QStringLiteral(" bytes, too few to send ") + path);
            Cancel();
            return;
        }
        do {
            if (CancelXfer()) {
                Cancel();
                return;
            }
            bool failed = false;
            QByteArray data = nextChunk(file, chunkSize, &failed);
            if (failed) {
                fail(QStringLiteral("Error - Unable to read ") + path);
                Cancel();
                return;
            }
            try {
                if (compressed)
                    data = zipped(data);
            } catch (const platform::RuntimeError &e) {
                fail(QStringLiteral("Error - ") + e.message());
                Cancel();
                return;
            }
            const qint64 size = pieceSize(pathText, compressed, data);
            if (envelope + size > budget) {
                fail(QStringLiteral("Error - A piece of ") + path
                     + QStringLiteral(" does not fit in the server's budget of ")
                     + QString::number(budget) + QStringLiteral(" bytes."));
                Cancel();
                return;
            }
            // The post leaves before the piece that would take it past the budget.
            if (nTotalData > 0 && envelope + nTotalData + size > budget && !post())
                return;
            message.AddParam(pathText);
            message.AddParam(compressed);
            message.AddParam_Binary(data);
            nTotalData += size;
        } while (!file.atEnd());
        file.close();
    }
    if (nTotalData > 0) {
        if (!post())
            return;
        message.Destroy();
    }
}

void WPDeploy::EndXfer()
{
    m_lblXfering->hide();
    m_pgbXfer->hide();
    m_lblLoadingDB->show();
    m_chkLoadingDB->hide();
    m_pwLoadingDB->show();
    setBusy(true);
    bool failures = false;

    const QString runner = runnerUrl(m_url);
    auto step = [&](const char *operation) {
        return HTTPPostText(runner, runnerForm(session_id, QLatin1String(operation)),
                            RunnerTimeoutSeconds);
    };

    QString moved = step("move_files");
    // A page may wrap the answer in markup: tags go one by one until none is left.
    static const QRegularExpression tag(QStringLiteral("<[^<>]+>"));
    for (QRegularExpressionMatch m = tag.match(moved); m.hasMatch(); m = tag.match(moved))
        moved.remove(m.capturedStart(), m.capturedLength());
    if (!isOk(moved)) {
        failures = true;
        platform::showStop(QStringLiteral("Unexpected Response while moving files: ")
                           + shown(moved));
    }

    // A cancel confirmed meanwhile stops the steps still to come; the clean-up always runs, so
    // the transfer's files and its session do not outlive the deployment.
    for (qint64 part = 1; part <= nDBFiles && !CancelXfer(); ++part) {
        m_lblLoadingDB->setText(QStringLiteral("Please wait. Processing database files ")
                                + QString::number(part) + QStringLiteral(" of ")
                                + QString::number(nDBFiles) + u'.');
        const QString reply = step("database");
        if (!Busy())
            break;
        // The last part restores the dump's session time zone, which this connection never
        // set: that complaint is expected.
        const bool lastPartTimeZone = part == nDBFiles
            && reply.contains(QLatin1String("time_zone"), Qt::CaseInsensitive)
            && reply.contains(QLatin1String("NULL"), Qt::CaseInsensitive);
        if (!isOk(reply) && !lastPartTimeZone) {
            failures = true;
            platform::showStop(QStringLiteral("Unexpected Response processing database: ")
                               + shown(reply) + QStringLiteral("\nPress OK to continue."));
        }
        Sys::WaitSeconds(1);
    }
    const bool cancelled = CancelXfer();

    m_lblLoadingDB->setText(QStringLiteral("Please wait. Cleaning up temporary files."));
    const QString cleaned = step("cleanup");
    Sys::WaitSeconds(1);
    if (!isOk(cleaned)) {
        failures = true;
        platform::showStop(QStringLiteral("Unable to delete qj-deploy folder: ") + shown(cleaned));
    }

    Cleanup();
    setBusy(false);
    m_chkLoadingDB->show();
    m_pwLoadingDB->hide();
    if (cancelled || failures) {
        // A step the live site failed leaves it partly replaced: that ends as an error does,
        // so the page leads back to the menu rather than on to say the website is ready.
        setCancelXfer(true);
        m_lblLoadingDB->setText(cancelled ? QStringLiteral("Deployment cancelled. The live site "
                                                           "may be partly replaced.")
                                          : QStringLiteral("Deployment ended with errors. The "
                                                           "live site may be partly replaced."));
        if (m_container) {
            m_container->update();
            emit m_container->Cancelled();
        }
        return;
    }
    m_lblLoadingDB->setText(QStringLiteral("Finished deploying. Click next to continue."));
    m_finished = true;
    if (m_container) {
        m_container->update();
        emit m_container->Deployed();
    }
}

void WPDeploy::Cancel()
{
    m_cancelRan = true;
    m_chkLoadingDB->hide();
    m_pwLoadingDB->show();
    m_lblXfering->hide();
    m_pgbXfer->setValue(0);
    Sys::Yield();
    m_pgbXfer->hide();
    m_lblLoadingDB->setText(QStringLiteral("Please wait. Cancelling deployment."));
    m_lblLoadingDB->show();
    if (m_container)
        m_container->update();
    Sys::Yield();
    Sys::WaitSeconds(1);

    Cleanup();

    // A call still in flight is let to end before the transfer is opened afresh, which drops
    // what the live site received.
    for (int pass = 0; pass < 31 && Busy(); ++pass)
        Sys::WaitSeconds(1);
    // Whatever answers from here on belongs to no transfer of this control.
    m_active = false;
    if (!Busy()) {
        XMLRPC::Message reopen(QStringLiteral("qj_begin_xfer"));
        reopen.AddParam(sUsername);
        reopen.AddParam(m_password);
        m_client->SendMessage(reopen);
        Sys::Yield();
    }

    m_lblLoadingDB->setText(QStringLiteral("Deployment cancelled."));
    m_chkLoadingDB->show();
    m_pwLoadingDB->hide();
    m_lblLoadingDB->show();
    if (m_container) {
        m_container->update();
        emit m_container->Cancelled();
    }
}

void WPDeploy::Cleanup()
{
    if (!m_tempFolder.isEmpty())
        QDir(m_tempFolder).removeRecursively();
    files.clear();
}

// --- Notices ------------------------------------------------------------------------------------

void WPDeploy::ResponseReceived(const QString &method, const XMLRPC::Value &value)
{
    if (!m_active)
        return;
    const QString text = value.toString();
    if (accepted(text)) {
        setBusy(false);
        return;
    }
    platform::showStop(QStringLiteral("Unexpected Response ") + method + u' ' + shown(text));
    // The live site refused the step: the transfer cannot go on, so it winds down at once
    // rather than wait for the user to cancel it.
    setCancelXfer(true);
    setBusy(false);
}

bool WPDeploy::DoError(qint64 code, const QString &text)
{
    if (!m_active)
        return false;
    platform::showStop(QStringLiteral("Error ") + QString::number(code).left(255)
                       + QStringLiteral(" - ") + text);
    setCancelXfer(true);
    setBusy(false);
    return false;
}

} // namespace deploy
