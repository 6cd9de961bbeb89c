// Pages 17, 18, 19, 22, 24, 26 and 27: export to an archive and direct deployment.
#include "winWizard.h"

#include "Pictures.h"
#include "WizardTexts.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>

namespace ui {

namespace {

// The live server's database password is a secret: it shows as bullets, and an eye button at the
// field's end shows it in clear for as long as the user wants to check it.
void makeRevealablePassword(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    // The action sits at the trailing edge inside the field and starts with the hidden-state icon,
    // eyeIcon(false), to match the Password echo set just before.
    auto *reveal = field->addAction(QIcon(Pictures::eyeIcon(false)), QLineEdit::TrailingPosition);
    // The object name lets other code find the action with findChild.
    reveal->setObjectName(QStringLiteral("revealPassword"));
    // Being checkable makes each click flip the action's checked state and emit toggled with the
    // new value.
    reveal->setCheckable(true);
    reveal->setToolTip(QStringLiteral("Show password"));
    // The field is the connection's context, so Qt drops the connection when the field is
    // destroyed. Each toggle sets echo mode, icon and tooltip together, so the three never
    // disagree.
    QObject::connect(reveal, &QAction::toggled, field, [field, reveal](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        reveal->setIcon(QIcon(Pictures::eyeIcon(shown)));
        reveal->setToolTip(shown ? QStringLiteral("Hide password")
                                 : QStringLiteral("Show password"));
    });
}

} // namespace

void winWizard::buildExportPages()
{
    ControlFactory &f = m_factory;
    using namespace WizardTexts;
    // This tip goes on both the Export As field and its label.
    const QString forExample = QStringLiteral("For example, ") + exampleDomain;

    onPage(17);
    f.pushButton("pbDBBack", 502, 510, 108, 20, QStringLiteral("< Back")).defaultButton().tab(3);
    f.pushButton("pbExportNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(2);
    f.textField("txtExportSiteName", 219, 296, 315, 22).tip(forExample).tab(1);
    f.comboBox("cmbExportWebsites", 219, 264, 316, 20).tab(0);
    f.label("infImportFile1", 72, 265, 135, 20, QStringLiteral("From Website"))
        .right()
        .transparent();
    f.label("infSiteName1", 73, 298, 135, 20, QStringLiteral("Export As"))
        .right()
        .transparent()
        .tip(forExample);
    f.label("lblExportDB1", 20, 151, 710, 102,
            QStringLiteral("Select the development website to export from the drop down combo "
                           "box below. Use the \"Export As\" field to specify a domain name you "
                           "would like the website files to be prepared for. \n\nIf you are "
                           "exporting to a live hosting provider, be sure to type the valid "
                           "registered domain name that your visitors will use to reach your "
                           "website (i.e. ")
                + exampleDomain + QStringLiteral(")."))
        .multiline()
        .transparent();
    // Export to an archive is the checked default. Direct deploy sits one row below it at 394 and
    // takes the next tab number.
    f.radioButton("radioToZIP", 219, 362, 419, 20,
                  QStringLiteral("Export to a website archive (.zip file)."))
        .checked()
        .tab(4);
    f.radioButton("radioToServer", 219, 394, 419, 20,
                  QStringLiteral("Direct deploy to an existing server."))
        .tab(5);

    onPage(18);
    f.pushButton("pbExportAsBack", 502, 510, 108, 20, QStringLiteral("< Back"))
        .defaultButton()
        .tab(7);
    f.pushButton("pbExportDetailNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(6);
    f.textField("txtDBName", 219, 264, 346, 22).tab(1);
    f.label("infDBName", 56, 266, 151, 20, QStringLiteral("DB_NAME")).right();
    f.label("infDBUser", 56, 300, 151, 20, QStringLiteral("DB_USER")).right().transparent();
    f.textField("txtDBUser", 219, 299, 346, 22).tab(2);
    // The field is created and given tab 3 through the factory chain, then handed over as a
    // QLineEdit so the eye action can be added to it.
    makeRevealablePassword(f.textField("txtDBPass", 219, 332, 346, 22).tab(3).as<QLineEdit>());
    f.label("infDBPass", 56, 334, 151, 20, QStringLiteral("DB_PASSWORD")).right().transparent();
    f.label("infDBHost", 56, 368, 151, 20, QStringLiteral("DB_HOST")).right().transparent();
    // The host field starts filled with localhost.
    f.textField("txtDBHost", 219, 366, 346, 22, QStringLiteral("localhost")).tab(4);
    f.label("infDBHost1", 56, 234, 151, 20, QStringLiteral("DOCUMENT_ROOT")).right().transparent();
    f.checkBox("chkFetchDetails", 219, 400, 316, 20,
               QStringLiteral("Fetch live hosting server details."))
        .tab(5);
    // The document root row at 232 is the top row of this page and gets tab 0. Tabs then follow
    // the rows down: name 264, user 299, password 332, host 366, the fetch box at 400, then Next
    // and Back.
    f.textField("txtDocRoot", 219, 232, 346, 22).tab(0);
    f.label("lblExportDB", 20, 151, 710, 71,
            QStringLiteral("You may skip this step if you wish to produce a website archive for "
                           "backup or sharing with other Wrenfieldmoor users. You must supply "
                           "this information if you are deploying to a live hosting provider. "))
        .multiline()
        .transparent();

    onPage(19);
    // This progress page repeats page 21's layout: three step rows, checked hidden disabled ticks,
    // Done at 344, and Close and Next disabled.
    f.progressWheel("pwExporting", 210, 249, 16, 16);
    f.checkBox("chkExport1", 209, 247, 20, 20).hidden().disabled().checked().defaultSize().tab(2);
    f.pushButton("pbExportClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(0);
    f.checkBox("chkExport2", 209, 279, 20, 20).hidden().disabled().checked().defaultSize().tab(3);
    f.checkBox("chkExport3", 209, 312, 20, 20).hidden().disabled().checked().defaultSize().tab(4);
    f.label("infExportingDone", 232, 344, 100, 20, QStringLiteral("Done!")).hidden();
    // The step labels are created from last to first. Their rows at 245, 278 and 312 set the
    // on-screen order.
    f.label("infExporting3", 232, 312, 416, 20, QStringLiteral("Exporting and compressing files."));
    f.label("infExporting2", 232, 278, 416, 20,
            QStringLiteral("Scrubbing and configuring database tables and files."));
    f.label("infExporting1", 232, 245, 431, 20,
            QStringLiteral("Creating temporary database and preparing website files."));
    f.label("lblExportResult", 20, 151, 710, 82,
            QStringLiteral("Please wait while Wrenfieldmoor creates your export website archive "
                           "(.zip file). This may take a while depending on the size of your "
                           "website."))
        .multiline()
        .transparent();
    f.pushButton("pbExportDone", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(1);

    onPage(22);
    f.pushButton("pbOutputClose", 502, 510, 108, 20, QStringLiteral("Close")).cancelButton().tab(0);
    // The link holds only the file scheme when it is built.
    f.label("lblOutputFolder", 45, 218, 660, 55, QStringLiteral("file://")).link();
    f.label("lblOutput1", 20, 151, 710, 66,
            QStringLiteral("Your website export file is now complete and can be found in the "
                           "folder you specified. Click the folder path below to go there now."))
        .multiline()
        .transparent();
    f.pushButton("pbDoneOutput", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(1);

    onPage(24);
    f.label("lblCopyInstruct2", 20, 151, 710, 90,
            QStringLiteral("Wrenfieldmoor will produce a portable archive (.zip file) containing "
                           "all of your website files and database content. You may use this "
                           "file to share your website with other users or to deploy on a live "
                           "hosting provider.\n\nUse the 'Browse' button to specify a path on "
                           "your computer to store the website export archive file."))
        .multiline()
        .transparent();
    f.pushButton("pbExportDetailBack", 502, 510, 108, 20, QStringLiteral("< Back"))
        .cancelButton()
        .tab(6);
    // Browse at 378 sits under the folder area, which ends at 277 + 91 = 368. It gets no tab
    // number.
    f.bevelButton("bbExportBrowse", 219, 378, 70, 22, QStringLiteral("Browse"));
    f.label("infRoot11", 87, 278, 120, 20, QStringLiteral("Output folder")).right().transparent();
    f.textArea("txtExportFolder", 219, 277, 346, 91).readOnly().tab(1);
    f.pushButton("pbExport", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(5);
    // The three option boxes stand 27 apart, at 412, 439 and 466, with tabs 2, 3 and 4. The file
    // name field is created later but gets tab 0.
    f.checkBox("chkPublic", 219, 412, 340, 22,
               QStringLiteral("Encourage search engine visibility."))
        .checked()
        .tab(2);
    f.textField("txtExportFile", 219, 243, 346, 22).tab(0);
    f.label("infExportFile", 87, 244, 120, 20, QStringLiteral("File Name")).right().transparent();
    f.checkBox("chkExportScrubOptions", 219, 466, 340, 20,
               QStringLiteral("Customize scrubbing options."))
        .tab(4);
    // The export preparation also offers to purge revisions; its box takes the free line
    // between the visibility box and the scrubbing box.
    f.checkBox("chkPurge", 219, 439, 340, 20, QStringLiteral("Purge post and page revisions."))
        .checked()
        .tab(3);

    onPage(26);
    f.label("lblAdmin1", 20, 151, 710, 97,
            QStringLiteral("Wrenfieldmoor will need to prepare your files and database for "
                           "deployment to your destination server. You may select the optional "
                           "items below. \n\nCaution: This operation is destructive and will "
                           "overwrite your live website! Before continuing, please ensure you "
                           "have necessary backups. Click next to start the transfer."))
        .multiline()
        .transparent();
    // The four option rows stand 27 apart, at 278, 305, 332 and 359. Tabs 0 to 2 go to visibility,
    // purge and scrubbing, then Back takes 3 and Next 4, leaving the database-only box last at tab
    // 5.
    f.checkBox("chkPublicXfer", 211, 278, 340, 22,
               QStringLiteral("Encourage search engine visibility."))
        .checked()
        .tip(QStringLiteral("Recommended for publically accessible websites."))
        .tab(0);
    f.checkBox("chkExportScrubOptionsXfer", 211, 332, 340, 20,
               QStringLiteral("Customize scrubbing options."))
        .tab(2);
    // Unlike Back on page 24, this Back gets no cancel role.
    f.pushButton("pbDBBackXfer", 502, 510, 108, 20, QStringLiteral("< Back")).tab(3);
    f.pushButton("pbExportNextXfer", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(4);
    f.checkBox("chkDBOnly", 211, 359, 340, 20, QStringLiteral("Deploy database only.")).tab(5);
    f.checkBox("chkPurgeXfer", 211, 305, 340, 20, QStringLiteral("Purge post and page revisions."))
        .checked()
        .tab(1);

    onPage(27);
    f.label("lblExportDB11", 20, 151, 710, 102,
            QStringLiteral("Wrenfieldmoor will transfer your prepared website files and database "
                           "to the destination server. \n\nYou can safely cancel while the "
                           "progress bar is being displayed to abort deploying your website. "
                           "However, cancelling during other operations may leave your server in "
                           "an unknown state and may require manual recovery."))
        .multiline()
        .transparent();
    // Cancel is the cancel button and Next starts disabled, so Cancel is the only button enabled
    // when the page opens.
    f.pushButton("pbXferCancel", 502, 510, 108, 20, QStringLiteral("Cancel")).cancelButton().tab(0);
    f.pushButton("pbXferNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(1);
}

} // namespace ui
