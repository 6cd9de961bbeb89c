// Pages 3, 4 and 9: the new site's name, blueprint and root, the creation's progress and the
// link to the new site.
#include "winWizard.h"

#include "WizardTexts.h"

namespace ui {

// Builds pages 3, 4 and 9. Each control goes to the page named by the latest onPage call.
void winWizard::buildCreatePages()
{
    ControlFactory &f = m_factory;
    using namespace WizardTexts;

    onPage(3);
    // Browse sits under the read-only root area, which ends at 349 + 91 = 440. Browse and the row
    // labels get no tab number.
    f.bevelButton("bbCreateBrowse", 212, 450, 70, 22, QStringLiteral("Browse"));
    f.label("infRoot", 92, 350, 108, 20, QStringLiteral("Site Root")).right().transparent();
    f.textArea("txtCreateSiteRoot", 212, 349, 346, 91).readOnly().tab(2);
    // The example name and the suffix come from WizardTexts, so the sample address in this text
    // matches the prefilled name field and the suffix label.
    f.label("lblCreate", 20, 151, 710, 127,
            QStringLiteral("Enter the site name of the website you would like to create. For "
                           "example, type ")
                + exampleSiteName
                + QStringLiteral(" to create a fictitious site accessible via http://")
                + exampleSiteName + designSuffix
                + QStringLiteral(" in your web browser. Wrenfieldmoor will append the ")
                + suffixAndFolderNote())
        .multiline()
        .transparent();
    f.pushButton("pbCreateBack", 502, 510, 108, 20, QStringLiteral("< Back")).cancelButton().tab(5);
    f.pushButton("pbCreateSite", 622, 510, 108, 20, QStringLiteral("Create >"))
        .defaultButton()
        .tab(4);
    f.checkBox("chkMultiSite", 376, 452, 225, 20, QStringLiteral("Allow Multisite Network."))
        .tab(3);
    f.comboBox("cmbVersions", 212, 316, 346, 20).autoComplete(false).tab(1);
    f.label("infVersion", 92, 317, 108, 20, QStringLiteral("Blueprint")).right().transparent();
    // The suffix label starts at 490, just past the end of the name field (212 + 277 = 489).
    f.label("infDev1", 490, 283, 68, 20, designSuffix).transparent();
    f.label("infSiteName", 92, 284, 108, 20, QStringLiteral("Site Name")).right().transparent();
    // The name field opens with the example name already filled in and takes tab 0, so it is first
    // in the tab order.
    f.textField("txtCreateSiteName", 212, 283, 277, 22, exampleSiteName).right().tab(0);

    onPage(4);
    f.progressWheel("pwCreating", 210, 249, 16, 16);
    // The step rows are at 246, 278 and 312. The labels are created in the order 1, 3, 2, but
    // their y values put them in order on screen. The ticks are checked, hidden and disabled.
    f.checkBox("chkCreating1", 209, 247, 20, 20).hidden().disabled().checked().defaultSize();
    f.label("infCreating1", 232, 246, 431, 20,
            QStringLiteral("Creating source folder, virtual hosts, and server name entries."));
    f.label("infCreating3", 232, 312, 416, 20,
            QStringLiteral("Restarting web and database services."));
    f.label("infCreating2", 232, 278, 431, 20,
            QStringLiteral("Creating database and pre-configuring WordPress files."));
    f.checkBox("chkCreating2", 209, 279, 20, 20).hidden().disabled().checked().defaultSize();
    f.checkBox("chkCreating3", 209, 312, 20, 20).hidden().disabled().checked().defaultSize();
    f.label("infCreatingDone", 232, 344, 100, 20, QStringLiteral("Done!")).hidden();
    // Close and Next both start disabled.
    f.pushButton("pbCreatingClose", 502, 510, 108, 20, QStringLiteral("Close"))
        .disabled()
        .cancelButton()
        .tab(1);
    f.pushButton("pbCreatingNext", 622, 510, 108, 20, QStringLiteral("Next >"))
        .disabled()
        .defaultButton()
        .tab(0);
    f.label("lblCreating", 20, 151, 710, 40,
            QStringLiteral("Please wait while your new WordPress website is being created."))
        .multiline()
        .transparent();

    onPage(9);
    f.pushButton("pbDoneClose", 502, 510, 108, 20, QStringLiteral("Close")).cancelButton().tab(1);
    f.pushButton("pbDoneNext", 622, 510, 108, 20, QStringLiteral("Next >")).defaultButton().tab(0);
    f.label("lblDone", 20, 151, 710, 55,
            QStringLiteral("Configuration is complete. You can now finish your desktop WordPress "
                           "setup. Please specify a title, username, and password by visiting "
                           "the homepage in your web browser using the URL below:\n\n"))
        .multiline()
        .transparent();
    // The link holds only the scheme at build time. It sits at 218, just below the text block,
    // which ends at 151 + 55 = 206.
    f.label("lblVisit", 45, 218, 660, 55, QStringLiteral("http://")).link();
}

} // namespace ui
