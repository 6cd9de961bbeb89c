// Pages 0, 1, 2, 6, 7 and 8: the services, the main menu and the developer plug-in lists.
#include "winWizard.h"

#include "ListBox.h"

namespace ui {

// Builds pages 1, 2, 6, 7 and 8. Page 0 gets no controls, and each control lands on the page set
// by the latest onPage call.
void winWizard::buildServicePages()
{
    ControlFactory &f = m_factory;

    // Page 0 pgAdmin keeps the numbering; it has no controls and is never selected.

    onPage(1);
    f.label("lblRunServer", 20, 151, 710, 77,
            QStringLiteral("Wrenfieldmoor requires administrator privileges to manage the Apache "
                           "web and MySQL database services. You may be prompted for "
                           "administrator credentials to continue. Would you like to run the "
                           "services now? "))
        .multiline()
        .transparent();
    f.pushButton("pbRunServerClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .cancelButton()
        .tab(1);
    f.pushButton("pbRunServerNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(0);
    // The canvas starts at 173 and ends at 205, just left of the caution text at 211, and shares
    // its top rows near 416.
    f.canvas("Canvas1", 173, 418, 32, 29);
    f.label("lblCaution", 211, 416, 417, 80,
            QStringLiteral("Caution: Please check your operating system's security control "
                           "panel settings. It is strongly recommended that you turn on your "
                           "computer's firewall while on a public or untrusted network such as a "
                           "WiFi hotspot, etc. \n\n"))
        .multiline();
    // The list has two columns split 70% to 30%, with no header given. Its heading label at 253
    // sits just above the list at 275.
    f.listBox("lstPlugins1", 211, 275, 330, 90)
        .columns(2)
        .columnWidths(QStringLiteral("70%,30%"))
        .requiresSelection(false)
        .horizontalScrollBar(false)
        .resizableColumns(false)
        .focusRing(false)
        .defaultSize()
        .tab(2);
    // The heading is created after the list it names. Only its position ties the two together.
    f.label("lblPlugins1", 211, 253, 331, 20, QStringLiteral("Enable Developer Plugins:"))
        .defaultSize();

    onPage(2);
    f.label("lblSimply", 20, 151, 710, 62,
            QStringLiteral("Wrenfieldmoor makes it easy to create a local WordPress website for "
                           "fast desktop development. To get started, simply select an option "
                           "below:"))
        .multiline()
        .transparent();
    // The five choices stand 32 apart from 246 to 374, and tabs 0 to 4 follow that order. Create
    // at 310 is the checked default, and Remove at 278 starts disabled.
    f.radioButton("radioCreate", 210, 310, 355, 20,
                  QStringLiteral("Create a new development website."))
        .checked()
        .tab(2);
    f.radioButton("radioRemove", 210, 278, 355, 20,
                  QStringLiteral("Remove, copy or move an existing website."))
        .disabled()
        .tab(1);
    f.radioButton("radioStopRestart", 210, 246, 355, 20,
                  QStringLiteral("Stop or restart the web and database services."))
        .tab(0);
    f.pushButton("pbSimplyNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(5);
    f.pushButton("pbSimplyClose", 502, 510, 108, 20, QStringLiteral("Close")).cancelButton().tab(6);
    f.radioButton("radioAlias", 210, 342, 355, 20,
                  QStringLiteral("Create or edit sub/domain aliases."))
        .tab(3);
    f.radioButton("radioImportExport", 210, 374, 355, 20,
                  QStringLiteral("Export, import or share a website."))
        .tab(4);
    // Sites sits at the left end of the button row at x 27, away from Close at 502 and Next at
    // 622, and it starts disabled.
    f.pushButton("pbSites", 27, 510, 108, 20, QStringLiteral("Sites"))
        .disabled()
        .cancelButton()
        .tab(7);

    onPage(6);
    // This is a single-step progress page: one hidden checked tick at 247 beside the step label at
    // 246, and Done on the next row at 278. Close and Next both start disabled.
    f.progressWheel("pwStopServer", 210, 249, 16, 16);
    f.checkBox("chkStopServer", 209, 247, 20, 20).hidden().disabled().checked().defaultSize();
    f.pushButton("pbStopServerClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(0);
    f.label("lblStopServer", 20, 151, 710, 61,
            QStringLiteral("Please wait while Wrenfieldmoor checks that web and database "
                           "services have been stopped."))
        .multiline()
        .transparent();
    f.label("infCreateFolder", 232, 246, 397, 20,
            QStringLiteral("Stop web and database services."));
    f.pushButton("pbStopServerNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(1);
    f.label("infStopServerDone", 232, 278, 100, 20, QStringLiteral("Done!")).hidden();

    onPage(7);
    // Same layout as page 6, except Done sits at 279 instead of 278.
    f.progressWheel("pwStartServer", 210, 249, 16, 16);
    f.pushButton("pbStartServerClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(0);
    f.label("infStartServer2", 232, 246, 397, 20,
            QStringLiteral("Start web and database services."));
    f.label("lblStartServer", 20, 151, 710, 61,
            QStringLiteral("Please wait while Wrenfieldmoor starts the web and database "
                           "services."))
        .multiline()
        .transparent();
    f.checkBox("chkStartServer", 209, 247, 20, 20).hidden().disabled().checked().defaultSize();
    f.pushButton("pbStartServerNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(1);
    f.label("infStartServerDone", 232, 279, 100, 20, QStringLiteral("Done!")).hidden();

    onPage(8);
    f.radioButton("radioRestart", 210, 222, 331, 20,
                  QStringLiteral("Restart the web and database services."))
        .tab(0);
    // Stop is the checked default even though Restart sits above it at 222.
    f.radioButton("radioRestartStop", 210, 254, 331, 20,
                  QStringLiteral("Stop the web and database services."))
        .checked()
        .tab(1);
    f.pushButton("pbRestartBack", 502, 510, 108, 20, QStringLiteral("< Back")).tab(3);
    f.label("lblRestart", 20, 151, 710, 40,
            QStringLiteral("Would you like to stop or restart the web and database services?"))
        .multiline()
        .transparent();
    f.pushButton("pbRestartNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(2);
    f.label("lblPlugins2", 210, 290, 331, 20, QStringLiteral("Enable Developer Plugins:"))
        .defaultSize();
    // This list splits its columns 75% to 25% and is 96 tall, six more than page 1's list. Its
    // heading at 290 leaves 20 units above the list at 310.
    f.listBox("lstPlugins2", 211, 310, 330, 96)
        .columns(2)
        .columnWidths(QStringLiteral("75%,25%"))
        .requiresSelection(false)
        .horizontalScrollBar(false)
        .resizableColumns(false)
        .focusRing(false)
        .defaultSize()
        .tab(4);
}

} // namespace ui
