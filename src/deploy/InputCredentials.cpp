/*
 * Runs the modal dialog that takes a live site's WordPress admin login, finds the site's XML-RPC
 * endpoint and asks the server for its details through an XML-RPC client whose answers come back
 * as notices. DirectDeploy and FetchServerDetails remember the wizard and show the dialog.
 * pbOK_Action runs discovery and the two consent checks, then sends with s_pending set.
 * ResponseReceived or DoError then clears the flag and the wait window, and either fills the
 * wizard's fields or sends it back to the archive choice. The dialog, wizard, wait window and
 * pending flag are file statics shared by these paths.
 */
#include "InputCredentials.h"

#include "EndpointDiscovery.h"
#include "HttpGet.h"
#include "PlainHttp.h"
#include "ServerDetails.h"
#include "TrustedCertificates.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/ControlEvents.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"
#include "xmlrpc/Client.h"
#include "xmlrpc/Message.h"
#include "xmlrpc/Value.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace deploy {

namespace {

// A guarded pointer: it becomes null when the dialog object is destroyed, and instance() also
// replaces it once the dialog has closed.
QPointer<InputCredentials> s_InputCredentials;
// The wizard the dialog was last shown for; its reply works on the same one.
QPointer<ui::winWizard> s_wizard;
// The wait window shown from the send until the request's notice.
QPointer<ui::winWait> s_wait;
// True from the send until the first notice; finishRequest reads and clears it, so only one notice
// acts on a request.
bool s_pending = false;

const QString PromptTail = QStringLiteral(" (requires Wrenfieldmoor for WordPress plugin).");

ui::winWizard *wizard()
{
    // Falls back to whatever wizard exists when the remembered one has gone or none was set.
    return s_wizard ? s_wizard.data() : ui::winWizard::existing();
}

// The live site's domain: the wizard's "Export As" field, read afresh each time.
QString exportDomain()
{
    ui::winWizard *w = wizard();
    return w ? w->txtExportSiteName()->text() : QString();
}

// Back to the archive road: export to a .zip chosen instead of direct deployment, and with
// untickFetch the fetch box cleared.
void chooseArchive(ui::winWizard *w, bool untickFetch)
{
    if (!w)
        return;
    if (untickFetch)
        w->chkFetchDetails()->setChecked(false);
    // Ticking the archive radio moves the wizard off the direct-deploy road; most failure paths
    // below end here.
    w->radioToZIP()->setChecked(true);
}

// The request has had its notice: the wizard is free again. False when none was awaited (a
// notice of a request given up on is dropped).
bool finishRequest()
{
    const bool was = s_pending;
    s_pending = false;
    // The wait window opened in pbOK_Action stays up until the notice; the guarded pointer skips
    // it when it has already been destroyed.
    if (s_wait)
        s_wait->close();
    return was;
}

void bindField(QLineEdit *field)
{
    ui::ControlEvents *events = ui::ControlEvents::of(field);
    // A zero-delay timer runs the selection after the focus change has been handled, rather than
    // in the middle of it.
    events->gotFocus = [field] { QTimer::singleShot(0, field, &QLineEdit::selectAll); };
    events->keyDown = [field](const QString &key) {
        ui::Common::CommandKeySupport(key, field);
        return false;
    };
}

} // namespace

InputCredentials *InputCredentials::instance()
{
    // A closed dialog is not reused: a new one is built, with empty fields and its own client.
    if (!s_InputCredentials || s_InputCredentials->isClosed())
        s_InputCredentials = new InputCredentials;
    return s_InputCredentials;
}

bool InputCredentials::requestPending()
{
    return s_pending;
}

void InputCredentials::registerReceiver()
{
    // An accessor rather than a fixed pointer, so each notice goes through instance(), which
    // builds a new dialog when the last one has closed.
    App::registerReplyReceiver(
        QString::fromLatin1(App::CredentialsReceiverID),
        App::ReplyReceiverAccessor([] { return static_cast<XMLRPCReplyReceiver *>(instance()); }));
}

InputCredentials::InputCredentials()
    : ui::SheetDialog(QStringLiteral("InputCredentials"), 457, 189, true)
{
    ui::ControlFactory &f = m_factory;
    // Tab numbers put Username first, then Password, Cancel and OK; applyTabOrder applies them
    // once every control exists.
    auto *password = f.textField("txtPassword", 130, 116, 279, 22).tab(1).as<QLineEdit>();
    password->setEchoMode(QLineEdit::Password);
    f.pushButton("pbCancel", 265, 149, 80, 20, QStringLiteral("Cancel")).cancelButton().tab(3);
    f.pushButton("pbOK", 357, 149, 80, 20, QStringLiteral("OK")).defaultButton().tab(4);
    f.label("infPass", 26, 117, 95, 20, QStringLiteral("Password")).right();
    f.label("infUser", 26, 84, 95, 20, QStringLiteral("Username")).right();
    f.textField("txtUsername", 130, 82, 279, 22).tab(0);
    f.label("lblCredentials", 20, 14, 417, 58,
            QStringLiteral("To fetch server details automatically, please enter the WordPress "
                           "admin credentials of your live site (requires Wrenfieldmoor for "
                           "WordPress plugin)."))
        .multiline();
    f.applyTabOrder();

    pbOK()->setDefault(true);
    // Both buttons go through the *_Action methods, and reject() outside a close also runs the
    // Cancel action, so Escape behaves like Cancel.
    connect(pbOK(), &QPushButton::clicked, this, [this] { pbOK_Action(pbOK()); });
    connect(pbCancel(), &QPushButton::clicked, this, [this] { pbCancel_Action(pbCancel()); });
    bindField(txtUsername());
    bindField(txtPassword());

    m_client = XMLRPC::Client::create();
    m_client->addCaCertificates(TrustedCertificates::all());
    // Set here as well as on activation: a dialog that never becomes active (the one that
    // handles a notice) still routes by it.
    m_client->setID(QString::fromLatin1(App::CredentialsReceiverID));
    // Registering again replaces the entry under the same key, so repeated construction still
    // leaves one route.
    registerReceiver();
    Event_Open();
}

QLineEdit *InputCredentials::txtPassword() const
{
    return qobject_cast<QLineEdit *>(control(QStringLiteral("txtPassword")));
}

QPushButton *InputCredentials::pbCancel() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbCancel")));
}

QPushButton *InputCredentials::pbOK() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbOK")));
}

QLabel *InputCredentials::infPass() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infPass")));
}

QLabel *InputCredentials::infUser() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infUser")));
}

QLineEdit *InputCredentials::txtUsername() const
{
    return qobject_cast<QLineEdit *>(control(QStringLiteral("txtUsername")));
}

QLabel *InputCredentials::lblCredentials() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("lblCredentials")));
}

void InputCredentials::Event_Open()
{
    ui::Common::AdjustWindowsUI(this);
}

void InputCredentials::Event_Activate()
{
    m_client->setID(QString::fromLatin1(App::CredentialsReceiverID));
}

bool InputCredentials::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Event_Activate();
    return ui::SheetDialog::event(event);
}

void InputCredentials::closeEvent(QCloseEvent *event)
{
    // While the window itself is closing, any reject() reached during the base close only closes
    // the dialog instead of running Cancel's clearing and archive choice.
    m_closing = true;
    ui::SheetDialog::closeEvent(event);
    m_closing = false;
}

void InputCredentials::reject()
{
    if (m_closing)
        QDialog::reject();
    else
        pbCancel_Action(pbCancel());
}

// --- Showing ------------------------------------------------------------------------------------

void InputCredentials::showWithPrompt(const QString &prompt)
{
    lblCredentials()->setText(prompt);
    // Runs once the modal showing has ended; close() marks the dialog closed, so instance() builds
    // a fresh one next time.
    showModalWithin(wizard());
    close();
}

void InputCredentials::FetchServerDetails(ui::winWizard *w)
{
    // Remembered so the later notice, which arrives outside this call, works on the same wizard.
    s_wizard = w ? w : ui::winWizard::existing();
    showWithPrompt(QStringLiteral("To fetch server details, please enter the WordPress admin "
                                  "credentials for ")
                   + exportDomain() + PromptTail);
}

void InputCredentials::DirectDeploy(ui::winWizard *w)
{
    s_wizard = w ? w : ui::winWizard::existing();
    showWithPrompt(QStringLiteral("To deploy, please enter the WordPress admin credentials for ")
                   + exportDomain() + PromptTail);
}

// --- Buttons ------------------------------------------------------------------------------------

void InputCredentials::pbOK_Action(QPushButton *)
{
    if (txtUsername()->text().isEmpty() || txtPassword()->text().isEmpty()) {
        platform::showStop(QStringLiteral(
            "Error - Username and/or password cannot be blank. Please enter a value."));
        return;
    }
    // Hidden before the network work so the wait window stands alone over the wizard; the field
    // values are still read below.
    hide();
    ui::winWizard *w = wizard();
    if (!w)
        return;
    const QString domain = exportDomain();

    ui::winWait *wait
        = ui::winWait::openOver(w, QStringLiteral("Please wait... obtaining server information."));
    s_wait = wait;

    // The fetch follows redirects and reports where each page ended, which find needs in order to
    // refuse hosts other than the typed one.
    const EndpointDiscovery::Found found = EndpointDiscovery::find(domain, [](const QString &page) {
        EndpointDiscovery::Page fetched;
        fetched.text = HTTPGetText(page, DiscoveryTimeoutSeconds, &fetched.url);
        return fetched;
    });
    const QString url = found.endpoint;
    // No endpoint was found. elsewhere names a host a redirect led to; the message points there,
    // though nothing was sent to it.
    if (url.isEmpty()) {
        if (s_wait)
            s_wait->close();
        if (!found.elsewhere.isEmpty())
            platform::showStop(
                QStringLiteral("The live site ") + domain
                + QStringLiteral(" sends its visitors on to ") + found.elsewhere
                + QStringLiteral(", another server. Nothing was sent there; to deploy to that "
                                 "server, export the site as ")
                + found.elsewhere + u'.');
        else
            platform::showStop(
                QStringLiteral("Unable to locate xmlrpc.php on the ") + domain
                + QStringLiteral(" domain. Please ensure that you have WordPress installed on "
                                 "the destination server."));
        // The fetch box is cleared too, since no details could be fetched.
        chooseArchive(w, true);
        close();
        return;
    }
    // At the site's other name ("www." or bare): the login goes there once the user has seen
    // the new address.
    if (!EndpointDiscovery::agreedToOtherName(domain, url)) {
        if (s_wait)
            s_wait->close();
        chooseArchive(w, true);
        close();
        return;
    }
    // Found only over plain http: the login goes there only when the user agrees.
    if (!PlainHttp::agreed(url)) {
        if (s_wait)
            s_wait->close();
        chooseArchive(w, true);
        close();
        return;
    }

    // The login travels as the call's two parameters. It is also kept on the wizard, with the
    // endpoint, as XferUser, XferPass and XferURL for the transfer.
    XMLRPC::Message request(QStringLiteral("qj_get_server_details"));
    request.AddParam(txtUsername()->text());
    request.AddParam(txtPassword()->text());
    w->XferUser = txtUsername()->text();
    w->XferPass = txtPassword()->text();
    m_client->setRPCServer(url);
    w->XferURL = url;
    // Set before the send so the notice, which arrives later through App's routing, is recognised
    // as awaited.
    s_pending = true;
    m_client->SendMessage(request);
}

void InputCredentials::pbCancel_Action(QPushButton *)
{
    // Cancel discards the typed login and returns the wizard to the archive choice with the fetch
    // box cleared.
    txtUsername()->clear();
    txtPassword()->clear();
    chooseArchive(wizard(), true);
    hide();
}

// --- Notices ------------------------------------------------------------------------------------

void InputCredentials::ResponseReceived(const QString &method, const XMLRPC::Value &value)
{
    // Called first so the flag and the wait window are cleared even when the reply is then
    // ignored.
    const bool awaited = finishRequest();
    ui::winWizard *w = wizard();
    // A reply nobody awaited, or one that is not a dictionary answering qj_get_server_details,
    // only closes the dialog.
    if (!awaited || !w
        || method.compare(QLatin1String("qj_get_server_details"), Qt::CaseInsensitive) != 0
        || value.kind() != XMLRPC::Value::Kind::Dictionary) {
        close();
        return;
    }
    const QString domain = exportDomain();
    const ServerDetails details = ServerDetails::fromReply(value.toDictionary());

    if (!ServerDetails::versionAccepted(details.version)) {
        platform::showStop(
            QStringLiteral("Cannot proceed. Wrenfieldmoor for WordPress plugin version 1.2.0 or "
                           "greater must be installed on the destination server."));
        chooseArchive(w, false);
        // Back to page 17 so the user chooses the road again; unlike the missing-fields case
        // below, the fetch box stays ticked.
        w->ppWiz()->setValue(17);
        close();
        return;
    }
    // A plugin recent enough but omitting fields names exactly which ones, joined by commas.
    if (!details.missing.isEmpty()) {
        platform::showStop(
            QStringLiteral("Cannot proceed. The Wrenfieldmoor for WordPress plugin on the ")
            + domain + QStringLiteral(" domain did not send ")
            + details.missing.join(QStringLiteral(", ")) + u'.');
        chooseArchive(w, true);
        close();
        return;
    }

    w->txtDBHost()->setText(details.dbHost);
    w->txtDBName()->setText(details.dbName);
    w->txtDBPass()->setText(details.dbPassword);
    w->txtDBUser()->setText(details.dbUser);
    w->txtDocRoot()->setText(details.documentRoot);
    // session_id and the maximum post size feed the later transfer; OpDirectDeploy copies
    // session_id to the deploy control.
    w->session_id = details.sessionId;
    w->WPDeploy1()->setMaxPostSize(details.maxUpload);

    // Only direct deployment needs direct file-system access; when the details were fetched for an
    // archive export, the filled fields stay.
    if (w->radioToServer()->isChecked() && !details.directFileSystem()) {
        platform::showStop(
            QStringLiteral("The server at ") + domain
            + QStringLiteral(" does not feature 'File System Direct' and cannot be used with "
                             "direct deploy."));
        chooseArchive(w, false);
        w->ppWiz()->setValue(17);
    }
    close();
}

bool InputCredentials::DoError(qint64 code, const QString &text)
{
    const bool awaited = finishRequest();
    ui::winWizard *w = wizard();
    if (awaited && w) {
        // A server whose plugin method is not available answers with an error naming the method;
        // that text selects the plugin message instead of the plain code and text.
        if (text.contains(QLatin1String("qj_get_server_details does not exist"),
                          Qt::CaseInsensitive)) {
            platform::showStop(
                QStringLiteral("The Wrenfieldmoor for WordPress plugin does not appear to be "
                               "activated. Please install and activate the plugin on the ")
                + exportDomain() + QStringLiteral(" domain."));
        } else {
            platform::showStop(QStringLiteral("Error ") + QString::number(code).left(255)
                               + QStringLiteral(" - ") + text);
        }
        chooseArchive(w, true);
    }
    close();
    // False leaves the error unclaimed, which under the receiver contract means the client does
    // not read on.
    return false;
}

} // namespace deploy
