#pragma once

#include "app/XMLRPCReplyReceiver.h"
#include "wizard/ui/SheetDialog.h"

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace XMLRPC {
class Client;
}
namespace ui {
class winWizard;
}

namespace deploy {

// The live server details dialog: asks for the WordPress administrator login of the live site
// named by the wizard's "Export As" field, finds the site's XML-RPC endpoint and asks the
// companion plug-in for the server details (qj_get_server_details), whose reply fills the live
// database fields of page 18, the deployment session and the upload budget of WPDeploy1.
//
// One instance at a time, reached through instance(). The request outlives the dialog that
// sent it; its notice reaches instance() through App's router (identifier "InputCredentials")
// and is handled on the wizard alone. From the send until that notice the wait window stays
// over the wizard, so the reply never lands in the middle of a later page's operation.
class InputCredentials : public ui::SheetDialog, public XMLRPCReplyReceiver
{
    Q_OBJECT

public:
    // Seconds each page fetch of the endpoint search may take.
    static constexpr int DiscoveryTimeoutSeconds = 10;

    // The open dialog, or a new one made from the design.
    static InputCredentials *instance();

    // Page 18 (pgExportDetail): the page flow's chkFetchDetails_Action calls this on
    // instance() when the box becomes ticked. Shows the dialog modally within the wizard and
    // closes it; the details arrive later. The wizard worked on is the one given (by default
    // the program's one), also for the reply.
    void FetchServerDetails(ui::winWizard *wizard = nullptr);
    // Page 17 (pgExport): the page flow's radioToServer_Action calls this on instance() when
    // the user chooses direct deployment. The login given here is also the one the deployment
    // uses (winWizard.XferUser, XferPass, XferURL).
    void DirectDeploy(ui::winWizard *wizard = nullptr);

    QLineEdit *txtPassword() const;
    QPushButton *pbCancel() const;
    QPushButton *pbOK() const;
    QLabel *infPass() const;
    QLabel *infUser() const;
    QLineEdit *txtUsername() const;
    QLabel *lblCredentials() const;
    XMLRPC::Client *wpXMLRPC() const { return m_client.get(); }

    void Event_Open();
    void Event_Activate();
    void pbOK_Action(QPushButton *button);
    void pbCancel_Action(QPushButton *button);

    // XMLRPCReplyReceiver: the server-details reply, and every error of the request (faults
    // included). Both close this instance; DoError always answers false.
    void ResponseReceived(const QString &method, const XMLRPC::Value &value) override;
    bool DoError(qint64 code, const QString &text) override;

    // True while a request awaits its notice.
    static bool requestPending();
    // Registers instance() as the receiver of the "InputCredentials" notices.
    static void registerReceiver();

public slots:
    // Escape acts as Cancel; the close box only closes.
    void reject() override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    InputCredentials();
    void showWithPrompt(const QString &prompt);

    std::shared_ptr<XMLRPC::Client> m_client;
    bool m_closing = false;
};

} // namespace deploy
