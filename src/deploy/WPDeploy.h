#pragma once

#include "app/XMLRPCReplyReceiver.h"
#include "wizard/ui/DeployContainer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QIODevice;
class QLabel;
class QProgressBar;

namespace XMLRPC {
class Client;
class Message;
}
namespace ui {
class ProgressWheel;
}

namespace deploy {

// The deploy control: fills the wizard's deploy container (WPDeploy1) with its progress display
// and its own XML-RPC client, uploads a prepared site folder to a live WordPress site through
// the companion plug-in, and has the live site's runner page put the site in place.
//
// The protocol (the calls and runner steps exchanged with the plug-in):
//   qj_begin_xfer(user, password) -> "ok"            opens a transfer (and starts one afresh)
//   qj_receive_xfer(user, password, {path, compressed, data}...) -> "ok"
//       path "/" + the file's path below the uploaded folder; compressed true when data is a
//       zip archive holding the piece as its one entry "temp-qj-deploy"; data base64. Every
//       post, envelope and Base64 included, stays within the budget (maxPostSize); files
//       larger than one chunk go as consecutive pieces of one path.
//   POST <endpoint folder>/qj-deploy/database_runner.php, form session_id=<id>&operation=
//       move_files | database (once per database part) | cleanup      -> "ok"
//       The session travels in the body, never in the address; cleanup ends it.
// Replies of "ok" or "more" (any letter case) accept a call.
//
// The transfer runs inside Deploy, which returns when it has ended; every wait keeps the event
// loop turning, so the deploy page's Cancel (which sets CancelXfer on the container) and the
// client's notices are handled meanwhile. Busy, CancelXfer and maxPostSize are the container's
// properties; the container's Deployed or Cancelled signal reports the end.
class WPDeploy : public QObject, public XMLRPCReplyReceiver
{
    Q_OBJECT

public:
    // Room kept in a post for the zip format's own headers around a zipped chunk.
    static constexpr qint64 ZipSlack = 1024;
    // Files larger than this are zipped piece by piece unless their kind is compressed already.
    static constexpr qint64 CompressAbove = 3072;
    // Seconds a runner step may take.
    static constexpr int RunnerTimeoutSeconds = 600;

    // The control of a deploy container, made and laid out on first use (the wizard's opening
    // work calls this for WPDeploy1); its client's notices are routed by the identifier
    // "WPDeploy".
    static WPDeploy *attach(ui::DeployContainer *container);
    // The control already attached to the container, or nullptr.
    static WPDeploy *of(const ui::DeployContainer *container);

    ui::DeployContainer *container() const { return m_container; }

    // The inner controls.
    ui::ProgressWheel *pwLoadingDB() const { return m_pwLoadingDB; }
    QLabel *lblLoadingDB() const { return m_lblLoadingDB; }
    QCheckBox *chkLoadingDB() const { return m_chkLoadingDB; }
    QLabel *lblXfering() const { return m_lblXfering; }
    QProgressBar *pgbXfer() const { return m_pgbXfer; }
    XMLRPC::Client *wpXMLRPC() const { return m_client.get(); }

    // The container's properties.
    bool Busy() const;
    void setBusy(bool on);
    bool CancelXfer() const;
    void setCancelXfer(bool on);
    qint64 maxPostSize() const;

    // What the runner steps need besides the endpoint: the deployment session the server details
    // gave and the number of database parts the upload folder holds. Set before Deploy.
    QString session_id;
    qint64 nDBFiles = 0;

    // State of the transfer under way (kept after it, until the next one).
    QStringList files; // queued files, in upload order
    QString fiXferRoot; // the folder being uploaded
    qint64 nTotalData = 0; // estimated size of the post being built
    QString sUsername;

    // Runs one whole transfer of folder to the endpoint url with the live site's administrator
    // login, then the runner steps; returns when it has ended (finished, cancelled or failed).
    // Called by the direct deploy operation of page 27.
    void Deploy(const QString &folder, const QString &url, const QString &user,
                const QString &password);
    // Winds a cancelled or failed transfer down and raises Cancelled.
    void Cancel();
    // Removes the transfer's temporary files and empties the queue.
    void Cleanup();

    // XMLRPCReplyReceiver: the notices of the control's client. Outside a transfer they are
    // dropped.
    void ResponseReceived(const QString &method, const XMLRPC::Value &value) override;
    bool DoError(qint64 code, const QString &text) override;

    // True between the start and the end of Deploy.
    bool isTransferring() const { return m_active; }
    // The runner page's address for an endpoint, and the form posted to it.
    static QString runnerUrl(const QString &endpoint);
    static QByteArray runnerForm(const QString &session, const QString &operation);
    // The next chunk of at most size bytes of an open file; failed when the read brought
    // nothing before the end of the file.
    static QByteArray nextChunk(QIODevice &file, qint64 size, bool *failed);
    // The raw bytes whose Base64 lines fit in room bytes.
    static qint64 chunkFor(qint64 room);
    static qint64 serializedSize(const XMLRPC::Message &message);
    // True once the last transfer ended with every runner step done (Deployed raised); a step
    // the live site failed ends it as a failure, with Cancelled.
    bool finished() const { return m_finished; }
    // Whether a file's pieces travel zipped: larger than CompressAbove bytes and not of a kind
    // that is compressed already (by the text after the last "." of its path).
    static bool compresses(const QString &path, qint64 size);

private:
    explicit WPDeploy(ui::DeployContainer *container);
    void Event_Open();
    // Queues the folder's files in upload order; "" when it was listed whole, else which folder
    // could not be listed and why (and nothing is queued).
    QString QueueFolder(const QString &folder);
    // Ends a transfer before anything was sent: cancelled, and Cancelled raised.
    void endUnsent();
    void BeginXfer();
    void SendPosts();
    void EndXfer();
    // Sends and waits for the notice; false when the wait wound the transfer down.
    bool await(const XMLRPC::Message &message);
    // A failure of the upload itself (a file that cannot be read, the zip tool): reported, and
    // the transfer is cancelled at the next check.
    void fail(const QString &message);
    QByteArray zipped(const QByteArray &chunk);
    QString piecePath(const QString &file) const;

    QPointer<ui::DeployContainer> m_container;
    ui::ProgressWheel *m_pwLoadingDB = nullptr;
    QLabel *m_lblLoadingDB = nullptr;
    QCheckBox *m_chkLoadingDB = nullptr;
    QLabel *m_lblXfering = nullptr;
    QProgressBar *m_pgbXfer = nullptr;
    std::shared_ptr<XMLRPC::Client> m_client;

    QString m_password; // sPassword: never shown or logged
    QString m_url;
    QString m_tempFolder; // private folder of the zipped pieces, for one transfer
    bool m_active = false;
    bool m_cancelRan = false;
    bool m_finished = false;
};

} // namespace deploy
