// Pages 5, 10, 12, 13, 14 and 15: the site list, removal, the copy or move target, the scrub
// list and the copy's progress and result.
#include "winWizard.h"

#include "Common.h"
#include "WizardTexts.h"

namespace ui {

// Builds the controls of pages 5, 10, 12, 13, 14 and 15 in one pass. Each onPage call picks the
// page that the following controls go on. Moving a control between onPage calls moves it to
// another page and changes its place in creation order.
void winWizard::buildSitePages()
{
    ControlFactory &f = m_factory;
    using namespace WizardTexts;

    // Site list page. Back and the forward button share one footer row on every page here: y 510,
    // 108 wide, with Back at x 502 and the forward button at 622.
    onPage(5);
    f.pushButton("pbListSitesBack", 502, 510, 108, 20, QStringLiteral("< Back"))
        .defaultButton()
        .tab(5);
    // Two headed columns, the site name and its root folder; the list needs a selection, and its
    // columns can be resized.
    f.listBox("listListSites", 45, 247, 660, 182)
        .headings({ QStringLiteral("Site Name"), QStringLiteral("Site Root Folder") })
        .requiresSelection(true)
        .horizontalScrollBar(true)
        .resizableColumns(true)
        .tab(0);
    f.label("lblListSites", 20, 151, 710, 84,
            QStringLiteral("To copy, move or remove a WordPress development website, select it "
                           "from the list followed by one of the options. You can rename a "
                           "website or change admin account credentials by simply selecting the "
                           "\"move\" option.\n\nNote: Once a website is removed, the operation "
                           "cannot be undone."))
        .multiline()
        .transparent()
        .tab(4);
    // The caption "Copy >" matches optCopy, the one option created checked.
    f.pushButton("pbListSitesAction", 622, 510, 108, 20, QStringLiteral("Copy >")).tab(4);
    // The three options run right to left, from Remove at x 578 to Copy at 312, 133 pixels apart.
    // Their tab numbers 1, 2 and 3 follow the same order, so tabbing goes Remove, Move, Copy.
    f.radioButton("optRemove", 578, 441, 142, 20, QStringLiteral("Remove website")).tab(1);
    f.radioButton("optMove", 445, 441, 127, 20, QStringLiteral("Move website")).tab(2);
    f.radioButton("optCopy", 312, 441, 127, 20, QStringLiteral("Copy website")).checked().tab(3);
    // Starts as a single space. At x 45 and 267 wide it ends at x 312, exactly where optCopy
    // begins, filling the row to the left of the options.
    f.label("lblMulti", 45, 431, 267, 20, QStringLiteral(" "))
        .italic()
        .defaultSize()
        .transparent()
        .tab(6);

    // Removal progress page: three steps stacked at y 247, 279 and 312. Each step is a check box
    // at x 209 beside a text label at x 231. The progress wheel at 210,249 sits over the first
    // box, and a hidden "Done!" line waits at y 344 below.
    onPage(10);
    f.progressWheel("pwRemoving", 210, 249, 16, 16).tab(10);
    // Each step's box starts hidden, disabled and checked, so once shown it marks a finished step
    // that the user cannot untick.
    f.checkBox("chkRemoving1", 209, 247, 20, 20).hidden().disabled().checked().defaultSize().tab(2);
    // Close and Next both start disabled, so the page offers no way out until they are enabled.
    f.pushButton("pbRemovingClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(0);
    f.label("infRemovingDone", 231, 344, 100, 20, QStringLiteral("Done!")).hidden().tab(1);
    f.checkBox("chkRemoving2", 209, 279, 20, 20).hidden().disabled().checked().defaultSize().tab(3);
    f.checkBox("chkRemoving3", 209, 312, 20, 20).hidden().disabled().checked().defaultSize().tab(4);
    f.label("infRemoving3", 231, 312, 416, 20,
            QStringLiteral("Restarting web and database services."))
        .tab(5);
    f.label("infRemoving2", 231, 278, 416, 20,
            QStringLiteral("Removing databases, privileges, and purging credentials."))
        .tab(6);
    f.label("infRemoving1", 231, 245, 460, 20,
            QStringLiteral("Removing source folders, virtual hosts, and server name entries."))
        .tab(7);
    f.pushButton("pbRemovingNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(9);
    f.label("lblRemoving", 20, 151, 710, 40,
            QStringLiteral("Please wait while Wrenfieldmoor removes the website and updates "
                           "files."))
        .multiline()
        .transparent()
        .tab(11);

    // Copy or move target page; the name field, root area and Browse take tab numbers 0, 1 and 2.
    onPage(12);
    f.label("infRoot1", 104, 333, 103, 20, QStringLiteral("Site Root"))
        .right()
        .transparent()
        .tab(0);
    f.label("infSite1", 104, 299, 103, 20, QStringLiteral("Site Name"))
        .right()
        .transparent()
        .tab(7);
    // The suffix starts at x 497, one pixel past the name field's right edge (219 + 277 = 496).
    // Because txtCopySiteName is right-aligned, the typed name ends against the suffix.
    f.label("infDev3", 497, 299, 68, 20, designSuffix).transparent().tab(8);
    f.textField("txtCopySiteName", 219, 298, 277, 22, exampleSiteName).right().tab(0);
    // Browse sits at y 433, just under the root area, which spans y 332 to 423. That area is
    // read-only, so Browse is the control for changing the root.
    f.bevelButton("bbCopyBrowse", 219, 433, 70, 22, QStringLiteral("Browse")).tab(2);
    f.textArea("txtCopySiteRoot", 219, 332, 346, 91).readOnly().tab(1);
    f.pushButton("pbCopyBack", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(5);
    f.pushButton("pbCopyNext", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(4);
    f.label("lblCopyInstruct", 20, 151, 710, 141,
            QStringLiteral("Please select a new site name and root using the controls below. "
                           "Wrenfieldmoor will take additional steps to accommodate most plugins "
                           "and themes during a copy or move process. However, you should "
                           "thoroughly review the integrity of your website for any potential "
                           "errors or incompatibilities that may arise.\n\nUse the 'Browse' "
                           "button to specify a folder on your computer to store your website's "
                           "unique files or you may use the suggested path."))
        .multiline()
        .transparent()
        .tab(9);

    // Scrub list page: the ordered list, with Add, Edit and Remove on the right and priority
    // arrows on the left, all on the row at y 441.
    onPage(13);
    f.pushButton("pbScrubBack", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(7);
    f.pushButton("pbScrubNext", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(6);
    f.label("lblCopyInstruct1", 20, 151, 710, 84,
            QStringLiteral("Use the controls below to customize scrubbing (search and replace) "
                           "options. You can replace URLs and specific strings within the "
                           "database, source code, or both.\n\nYou may accept the default "
                           "(recommended) by simply clicking next."))
        .multiline()
        .transparent()
        .tab(5);
    // Over the 660-pixel list these percentages come to about 277, 277 and 106 pixels.
    f.listBox("listScrubs", 45, 247, 660, 182)
        .headings({ QStringLiteral("Search For"), QStringLiteral("Replace With"),
                    QStringLiteral("Within") })
        .columnWidths(QStringLiteral("42%,42%,16%"))
        .requiresSelection(true)
        .horizontalScrollBar(true)
        .resizableColumns(true)
        .tab(0);
    f.bevelButton("btnRemoveScrub", 629, 441, 76, 22, QStringLiteral("Remove")).tab(3);
    f.bevelButton("btnEditScrub", 543, 441, 76, 22, QStringLiteral("Edit")).tab(2);
    f.bevelButton("btnAddScrub", 455, 441, 76, 22, QStringLiteral("Add")).tab(1);
    // Both arrow glyphs take the family from Common::arialFamily. Up sits at x 45 and Down at 110,
    // each 55 wide.
    f.bevelButton("btnScrubDown", 110, 441, 55, 22, QStringLiteral("\u25BC"))
        .family(Common::arialFamily())
        .tip(QStringLiteral("Move the scrubbing item down in priority processing order."))
        .tab(5);
    f.bevelButton("btnScrubUp", 45, 441, 55, 22, QStringLiteral("\u25B2"))
        .family(Common::arialFamily())
        .tip(QStringLiteral("Move the scrubbing item up in priority processing order."))
        .tab(4);

    // Copy progress page, laid out like page 10 but with its labels at x 232. The boxes are
    // created in the order 1, 3, 2, while their tab numbers 2, 0 and 1 are set explicitly, so tab
    // order does not follow creation order.
    onPage(14);
    f.progressWheel("pwCopying", 210, 249, 16, 16).tab(10);
    f.checkBox("chkCopying1", 209, 247, 20, 20).hidden().disabled().checked().defaultSize().tab(2);
    f.checkBox("chkCopying3", 209, 312, 20, 20).hidden().disabled().checked().defaultSize().tab(0);
    f.checkBox("chkCopying2", 209, 279, 20, 20).hidden().disabled().checked().defaultSize().tab(1);
    f.label("infCopying1", 232, 245, 431, 20,
            QStringLiteral("Creating database and copying folders, files, and tables."))
        .tab(3);
    f.label("infCopying2", 232, 278, 416, 20,
            QStringLiteral("Scrubbing and configuring database tables and files."))
        .tab(4);
    f.label("infCopying3", 232, 312, 416, 20,
            QStringLiteral("Restarting web and database services."))
        .tab(5);
    f.label("infCopyingDone", 232, 344, 100, 20, QStringLiteral("Done!")).hidden().tab(6);
    f.label("lblRemoving4", 20, 151, 710, 46,
            QStringLiteral("Please wait while Wrenfieldmoor scrubs your database tables and "
                           "files. This may take a while depending on the size of data and files "
                           "to process."))
        .multiline()
        .transparent()
        .tab(7);
    f.pushButton("pbCopyingClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(1);
    f.pushButton("pbCopyingNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(0);

    // Result page. Unlike the progress pages, its Close and Next are enabled from the start.
    onPage(15);
    f.pushButton("pbCopyDoneClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .cancelButton()
        .tab(1);
    f.pushButton("pbDoneNext1", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(0);
    f.label("lblDone1", 20, 151, 710, 57,
            QStringLiteral("Your website is now ready. Please be sure to test your website "
                           "thoroughly. Use the link below to go to your website now:\n"))
        .multiline()
        .transparent()
        .tab(3);
    // Starts as just the scheme prefix, styled as a link and 660 wide, under the message.
    f.label("lblLink", 45, 218, 660, 55, QStringLiteral("http://")).link().tab(0);
    // A 32 by 29 drawing area at x 173, just left of the caution text, which starts at x 211.
    f.canvas("Canvas2", 173, 408, 32, 29).tab(4);
    f.label("lblCaution1", 211, 406, 439, 87,
            QStringLiteral("You may need to update your permalinks or .htaccess file to access "
                           "your website. To update your permalinks, login into your "
                           "website\u2019s wp-admin webpage. Then click the Settings -> "
                           "Permalinks menu followed by the \u201CSave Changes\u201D button."))
        .multiline()
        .tab(5);

    // chkCopyScrubOptions is made late in the window's creation order, after the scrub page.
    onPage(12);
    // Sits at y 433 to the right of Browse, which ends at x 289. Its tab number 3 fills the gap
    // between Browse (2) and Next (4) on page 12.
    f.checkBox("chkCopyScrubOptions", 341, 433, 241, 20,
               QStringLiteral("Customize scrubbing options."))
        .tab(3);
}

} // namespace ui
