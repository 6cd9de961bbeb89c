// Pages 11, 16, 20, 21, 23 and 25: aliases, the export/import/share choice, the import and its
// progress, and sharing.
#include "winWizard.h"

#include "WizardTexts.h"

namespace ui {

// Builds the controls for pages 11, 16, 20, 21, 23 and 25 through the shared factory. Each onPage
// call sets the page for every control created after it, so a control's page comes from the latest
// onPage call, not from where its block sits in this method.
void winWizard::buildAliasImportSharePages()
{
    ControlFactory &f = m_factory;
    using namespace WizardTexts;

    onPage(11);
    // The help text is joined at run time so that the suffix it names, both as a symbol and in
    // words, comes from WizardTexts. The suffix labels on the import and create pages use the same
    // source.
    f.label("lblAlias", 20, 151, 710, 85,
            QStringLiteral("A multisite alias allows you to map additional domain names to an "
                           "existing website. Select from the list of installed websites that "
                           "you have created from the drop down combo box. You can add or remove "
                           "additional aliases using the add and remove buttons below. "
                           "Wrenfieldmoor will automatically append the ")
                + designSuffix + QStringLiteral(" (dot ") + designSuffixWord()
                + QStringLiteral(") top level domain for you and map the alias to your virtual "
                                 "server for the given website."))
        .multiline()
        .transparent()
        .tab(0);
    // The tab numbers on this page run: combo 0, list 1, Add 2, Remove 3, Next 4, Back 5. Focus
    // moves from the website choice to its aliases and then to the buttons under the list.
    f.comboBox("cmbWebsites", 251, 238, 248, 20).tab(0);
    f.listBox("lstAliases", 251, 272, 248, 166)
        .headings({ QStringLiteral("Aliases") })
        .tip(QStringLiteral("Access the site from these additional domain names"))
        .requiresSelection(false)
        .horizontalScrollBar(false)
        .resizableColumns(false)
        .tab(1);
    f.pushButton("pbBackAlias", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(5);
    f.pushButton("pbNextAlias", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(4);
    f.label("infAliasMain", 143, 240, 100, 20, QStringLiteral("Website")).right().tab(7);
    // Remove is created before Add but sits to its right. Add runs from 337 to 413 and Remove
    // starts at 423, both on row 450, just below the list, which ends at 272 + 166 = 438.
    f.bevelButton("btnRemoveAlias", 423, 450, 76, 22, QStringLiteral("Remove")).tab(3);
    f.bevelButton("btnAddAlias", 337, 450, 76, 22, QStringLiteral("Add")).tab(2);

    onPage(16);
    // Export is the checked default even though Import sits above it. Tab numbers follow the rows:
    // Import at 246 (tab 0), Export at 278 (tab 1), and radioShare at 310 (tab 2).
    f.radioButton("radioExport", 210, 278, 331, 20,
                  QStringLiteral("Export or deploy a WordPress website."))
        .checked()
        .tab(1);
    f.radioButton("radioImport", 210, 246, 331, 20,
                  QStringLiteral("Import an existing WordPress website archive."))
        .tab(0);
    f.label("lblExport", 20, 151, 710, 54,
            QStringLiteral("What would you like to do? You can import an existing archive (.zip "
                           "file) as a new local development WordPress website.  Or you can "
                           "create an archive to share with others or deploy to a live hosting "
                           "provider."))
        .multiline()
        .transparent()
        .tab(5);
    f.pushButton("pbExportBack", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(4);
    f.pushButton("pbExportImportNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .defaultButton()
        .tab(3);

    onPage(20);
    f.pushButton("pbImportBack", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(7);
    // The root area is read-only, so the user cannot type a root into it. The Browse button at 452
    // sits below the area, which ends at 349 + 91 = 440.
    f.textArea("txtImportRoot", 212, 349, 346, 91).readOnly().tab(3);
    f.label("infImportSiteRoot", 65, 350, 135, 20, QStringLiteral("Site Root"))
        .right()
        .transparent()
        .tab(9);
    // The suffix label starts at 490, right where the site-name field ends (212 + 277 = 489), so
    // the suffix reads as part of the typed name.
    f.label("infDev2", 490, 317, 68, 20, designSuffix).transparent().tab(11);
    f.textField("txtImportSiteName", 212, 316, 277, 22).right().tab(2);
    f.label("infSiteName2", 65, 317, 135, 20, QStringLiteral("Site Name"))
        .right()
        .transparent()
        .tab(12);
    f.label("lblImportInstruct", 20, 151, 710, 120,
            QStringLiteral("Select the website archive (.zip file) to import by clicking in the "
                           "'Import File' field below. You can select a new development site "
                           "name by editing the 'Site Name' field. Wrenfieldmoor will append "
                           "the ")
                + suffixAndFolderNote())
        .multiline()
        .transparent()
        .tab(13);
    // Next starts disabled, and nothing in this method enables it.
    f.pushButton("pbImportNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(6);
    f.bevelButton("bbImportBrowse", 212, 452, 70, 22, QStringLiteral("Browse")).tab(4);
    f.checkBox("chkImportScrubOptions", 334, 452, 244, 20,
               QStringLiteral("Customize scrubbing options."))
        .tab(5);
    f.label("infImportFile", 65, 284, 135, 20, QStringLiteral("Import File"))
        .right()
        .transparent()
        .tab(10);
    // The "..." button at 534 follows the read-only archive field, which ends at 212 + 316 = 528.
    // The field takes tab 0 and the button tab 1.
    f.bevelButton("bbImportFileBrowse", 534, 283, 24, 22, QStringLiteral("...")).tab(1);
    f.textField("txtImportZIP", 212, 283, 316, 22).readOnly().right().tab(0);

    onPage(21);
    // The wheel marks the first step row. The step labels at 245, 278 and 312 each pair with a
    // check box one or two units lower, and Done takes the next row at 344.
    f.progressWheel("pwImporting", 210, 249, 16, 16).tab(10);
    // Both Close and Next start disabled, so the page opens with no enabled button.
    f.pushButton("pbImportClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(0);
    f.label("infImportingDone", 232, 344, 100, 20, QStringLiteral("Done!")).hidden().tab(1);
    f.label("infImporting3", 232, 312, 416, 20,
            QStringLiteral("Restarting web and database services."))
        .hidden()
        .tab(2);
    f.label("infImporting2", 232, 278, 416, 20,
            QStringLiteral("Scrubbing and configuring database tables and files."))
        .hidden()
        .tab(3);
    f.label("infImporting1", 232, 245, 431, 20,
            QStringLiteral("Creating source folder, virtual hosts, and server name entries."))
        .tab(4);
    // The step boxes are created checked, hidden and disabled. Showing one shows a tick the user
    // cannot clear.
    f.checkBox("chkImport1", 209, 247, 20, 20).hidden().disabled().checked().defaultSize().tab(5);
    f.checkBox("chkImport2", 209, 279, 20, 20).hidden().disabled().checked().defaultSize().tab(6);
    f.checkBox("chkImport3", 209, 312, 20, 20).hidden().disabled().checked().defaultSize().tab(7);
    f.label("lblImportResult", 20, 151, 710, 84,
            QStringLiteral("Please wait while Wrenfieldmoor imports your website archive (.zip "
                           "file). This may take a while depending on the size of your "
                           "website."))
        .multiline()
        .transparent()
        .tab(8);
    f.pushButton("pbImportResultNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(9);

    onPage(23);
    // Here Back is the default button, and the action button gets neither the default nor the
    // cancel role.
    f.pushButton("pbShareSitesBack", 502, 510, 108, 20, QStringLiteral("< Back"))
        .defaultButton()
        .tab(6);
    // Unlike the alias list, this two-column list requires a selection and allows horizontal
    // scrolling and column resizing.
    f.listBox("listShareSites", 45, 247, 660, 182)
        .headings({ QStringLiteral("Site Name"), QStringLiteral("Shared As") })
        .requiresSelection(true)
        .horizontalScrollBar(true)
        .resizableColumns(true)
        .tab(0);
    f.label("lblShareSites", 20, 151, 710, 84,
            QStringLiteral("To share a website, select it from the list followed by one of the "
                           "options below."))
        .multiline()
        .transparent()
        .tab(4);
    f.pushButton("pbShareSitesAction", 622, 510, 108, 20, QStringLiteral("Next >")).tab(5);
    // Tab order runs right to left across row 441: No Sharing at 598 (tab 1), LAN at 435 (tab 2),
    // External IP at 322 (tab 3). No Sharing is the checked default.
    f.radioButton("optNoShare", 598, 441, 114, 20, QStringLiteral("No Sharing")).checked().tab(1);
    f.radioButton("optWAN", 322, 441, 106, 20, QStringLiteral("External IP")).tab(3);
    f.radioButton("optLAN", 435, 441, 158, 20, QStringLiteral("Local Area Network")).tab(2);

    onPage(25);
    f.pushButton("pbCloseShare", 502, 510, 108, 20, QStringLiteral("Close")).cancelButton().tab(0);
    // The link holds only the scheme when it is built. It uses the same box as the links on pages
    // 9 and 22: 45, 218, 660 by 55.
    f.label("lblShare", 45, 218, 660, 55, QStringLiteral("http://")).link().tab(1);
    f.label("lblOutput11", 20, 151, 710, 65,
            QStringLiteral("You can now visit your website via the address below from this "
                           "computer and other network devices. Click the link below to verify "
                           "connectivity. External IP addresses may not be supported by all ISPs "
                           "and may require additional configuration on your router and/or "
                           "firewall."))
        .multiline()
        .transparent()
        .tab(2);
    f.pushButton("pbDoneShare", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(3);

    // radioShare comes late in the window's creation order.
    onPage(16);
    // Going back to page 16 puts this third choice on row 310, one 32-unit step below Export at
    // 278. Its tab 2 follows Export's tab 1.
    f.radioButton("radioShare", 210, 310, 331, 20, QStringLiteral("Share a development website."))
        .tab(2);
}

} // namespace ui
