// The wizard's design as its page tables give it, transcribed row by row. The layout code is
// checked against this table, so a change that moves, renames or restyles a control fails.
#include "WizardDesignTable.h"

namespace {

QString S(const char *utf8)
{
    // fromUtf8 given only a pointer reads up to the terminating NUL, so each argument must be a
    // NUL-terminated literal. Embedded "\n\n" sequences, as in lblCaution and lblCreate, pass
    // through unchanged as line breaks in the caption.
    return QString::fromUtf8(utf8);
}

// Y is a default-constructed QString, which is null. It is used only for rows whose control
// carries no caption in the design: the window-level panel, canvases, separator and deploy
// control, every ProgressWheel, and the Listbox rows. Rows for labels, buttons and fields give
// their text through S(...) instead, even where that text is blank.
const QString Y = QString(); // no text

} // namespace

// Returns the expected design as one flat list. Each row holds a page number, the control name,
// its type name, x, y, width and height, the caption, two flags, a style string and an event
// string. Page -1 rows come first, followed by pages 1 to 27 in ascending order. Within a page,
// rows are not sorted by position: page 2 lists radioCreate at y 310 before radioRemove at 278 and
// radioStopRestart at 246. A comparison should therefore find a control by name, not by its index
// in the list.
const QList<DesignRow> &wizardDesign()
{
    // Built once, on the first call, as a function-local static (C++ makes that initialisation
    // happen exactly once, even across threads); later calls reuse the same list. Coordinates grow
    // downward and to the right. Every page's title label uses ppWiz's origin 20,151 and its width
    // 710. Close or Back buttons sit at 502 and Next buttons at 622, each 108 wide, so Next ends
    // at 730, the panel's right edge (20 + 710). The gap between the two buttons is 622 - 610 =
    // 12. Style strings are ';'-separated tokens, some written key=value (a "rows=" token has an
    // empty value), so a tip must not contain ';'. Event strings are ';'-separated "Event ->
    // handler" pairs.
    static const QList<DesignRow> rows = {
        // --- the window's own controls ---
        { -1, "ppWiz", "PagePanel", 20, 151, 710, 399, Y, true, true, S(""),
          S("Change -> ppWiz_Change") },
        { -1, "canvasHeader", "Canvas", -5, 0, 760, 146, Y, true, true, S("transparent"), S("") },
        { -1, "sepWiz", "Separator", -5, 498, 710, 6, Y, true, true, S(""), S("") },
        { -1, "WPDeploy1", "WPDeploy", 147, 600, 457, 118, Y, true, true, S("transparent"),
          S("Cancelled -> WPDeploy1_Cancelled; Deployed -> WPDeploy1_Deployed") },

        // --- page 1 pgRunServer ---
        { 1, "lblRunServer", "Label", 20, 151, 710, 77,
          S("Wrenfieldmoor requires administrator privileges to manage the Apache web and MySQL "
            "database services. You may be prompted for administrator credentials to continue. "
            "Would you like to run the services now? "),
          true, true, S("multiline;transparent"), S("") },
        { 1, "pbRunServerClose", "PushButton", 502, 510, 108, 20, S("Close"), true, true,
          S("cancel"), S("Action -> pbRunServerClose_Action") },
        { 1, "pbRunServerNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbRunServerNext_Action") },
        { 1, "Canvas1", "Canvas", 173, 418, 32, 29, Y, true, true, S("transparent"), S("") },
        { 1, "lblCaution", "Label", 211, 416, 417, 80,
          S("Caution: Please check your operating system's security control panel settings. It "
            "is strongly recommended that you turn on your computer's firewall while on a public "
            "or untrusted network such as a WiFi hotspot, etc. \n\n"),
          true, true, S("multiline"), S("") },
        { 1, "lstPlugins1", "Listbox", 211, 275, 330, 90, Y, true, true,
          S("columns=2;widths=70%,30%;noheading;size0"),
          S("CellAction -> lstPlugins1_CellAction; CellClick -> lstPlugins1_CellClick") },
        { 1, "lblPlugins1", "Label", 211, 253, 331, 20, S("Enable Developer Plugins:"), true, true,
          S("size0"), S("") },

        // --- page 2 pgSimply ---
        { 2, "lblSimply", "Label", 20, 151, 710, 62,
          S("Wrenfieldmoor makes it easy to create a local WordPress website for fast desktop "
            "development. To get started, simply select an option below:"),
          true, true, S("multiline;transparent"), S("") },
        { 2, "radioCreate", "RadioButton", 210, 310, 355, 20,
          S("Create a new development website."), true, true, S("checked"),
          S("Action -> radioCreate_Action") },
        { 2, "radioRemove", "RadioButton", 210, 278, 355, 20,
          S("Remove, copy or move an existing website."), true, false, S(""),
          S("Action -> radioRemove_Action") },
        { 2, "radioStopRestart", "RadioButton", 210, 246, 355, 20,
          S("Stop or restart the web and database services."), true, true, S(""),
          S("Action -> radioStopRestart_Action") },
        { 2, "pbSimplyNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbSimplyNext_Action") },
        { 2, "pbSimplyClose", "PushButton", 502, 510, 108, 20, S("Close"), true, true, S("cancel"),
          S("Action -> pbSimplyClose_Action") },
        { 2, "radioAlias", "RadioButton", 210, 342, 355, 20,
          S("Create or edit sub/domain aliases."), true, true, S(""),
          S("Action -> radioAlias_Action") },
        { 2, "radioImportExport", "RadioButton", 210, 374, 355, 20,
          S("Export, import or share a website."), true, true, S(""),
          S("Action -> radioImportExport_Action") },
        { 2, "pbSites", "PushButton", 27, 510, 108, 20, S("Sites"), true, false, S("cancel"),
          S("Action -> pbSites_Action") },

        // --- page 3 pgCreate ---
        { 3, "bbCreateBrowse", "BevelButton", 212, 450, 70, 22, S("Browse"), true, true, S(""),
          S("Action -> bbCreateBrowse_Action") },
        { 3, "infRoot", "Label", 92, 350, 108, 20, S("Site Root"), true, true,
          S("right;transparent"), S("") },
        { 3, "txtCreateSiteRoot", "TextArea", 212, 349, 346, 91, S(""), true, true, S("readonly"),
          S("GotFocus -> txtCreateSiteRoot_GotFocus") },
        { 3, "lblCreate", "Label", 20, 151, 710, 127,
          S("Enter the site name of the website you would like to create. For example, type "
            "www.example to create a fictitious site accessible via http://www.example.test in "
            "your web browser. Wrenfieldmoor will append the .test (dot TEST) top level domain "
            "extension. The .test is a reserved top level domain and will only exist on your "
            "local computer.\n\nUse the 'Browse' button to specify a path on your computer to "
            "store your website's unique files or you may use the suggested path."),
          true, true, S("multiline;transparent"), S("") },
        { 3, "pbCreateBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbCreateBack_Action") },
        { 3, "pbCreateSite", "PushButton", 622, 510, 108, 20, S("Create >"), true, true,
          S("default"), S("Action -> pbCreateSite_Action") },
        { 3, "chkMultiSite", "CheckBox", 376, 452, 225, 20, S("Allow Multisite Network."), true,
          true, S(""), S("") },
        { 3, "cmbVersions", "ComboBox", 212, 316, 346, 20, S(""), true, true, S("noauto;rows="),
          S("LostFocus -> cmbVersions_LostFocus") },
        { 3, "infVersion", "Label", 92, 317, 108, 20, S("Blueprint"), true, true,
          S("right;transparent"), S("") },
        { 3, "infDev1", "Label", 490, 283, 68, 20, S(".test"), true, true, S("transparent"),
          S("") },
        { 3, "infSiteName", "Label", 92, 284, 108, 20, S("Site Name"), true, true,
          S("right;transparent"), S("") },
        { 3, "txtCreateSiteName", "TextField", 212, 283, 277, 22, S("www.example"), true, true,
          S("right"),
          S("GotFocus -> txtCreateSiteName_GotFocus; TextChange -> txtCreateSiteName_TextChange; "
            "KeyDown -> txtCreateSiteName_KeyDown") },

        // --- page 4 pgCreating ---
        { 4, "pwCreating", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 4, "chkCreating1", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 4, "infCreating1", "Label", 232, 246, 431, 20,
          S("Creating source folder, virtual hosts, and server name entries."), true, true, S(""),
          S("") },
        { 4, "infCreating3", "Label", 232, 312, 416, 20, S("Restarting web and database services."),
          true, true, S(""), S("") },
        { 4, "infCreating2", "Label", 232, 278, 431, 20,
          S("Creating database and pre-configuring WordPress files."), true, true, S(""), S("") },
        { 4, "chkCreating2", "CheckBox", 209, 279, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 4, "chkCreating3", "CheckBox", 209, 312, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 4, "infCreatingDone", "Label", 232, 344, 100, 20, S("Done!"), false, true, S(""), S("") },
        { 4, "pbCreatingClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbCreatingClose_Action") },
        { 4, "pbCreatingNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbCreatingNext_Action") },
        { 4, "lblCreating", "Label", 20, 151, 710, 40,
          S("Please wait while your new WordPress website is being created."), true, true,
          S("multiline;transparent"), S("") },

        // --- page 5 pgListSites ---
        { 5, "pbListSitesBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true,
          S("default"), S("Action -> pbListSitesBack_Action") },
        { 5, "listListSites", "Listbox", 45, 247, 660, 182, Y, true, true,
          S("columns=2;headings=Site Name|Site Root Folder;heading;requiresSel;hscroll;resizable"),
          S("Change -> listListSites_Change") },
        { 5, "lblListSites", "Label", 20, 151, 710, 84,
          S("To copy, move or remove a WordPress development website, select it from the list "
            "followed by one of the options. You can rename a website or change admin account "
            "credentials by simply selecting the \"move\" option.\n\nNote: Once a website is "
            "removed, the operation cannot be undone."),
          true, true, S("multiline;transparent"), S("") },
        { 5, "pbListSitesAction", "PushButton", 622, 510, 108, 20, S("Copy >"), true, true, S(""),
          S("Action -> pbListSitesAction_Action") },
        { 5, "optRemove", "RadioButton", 578, 441, 142, 20, S("Remove website"), true, true, S(""),
          S("Action -> optRemove_Action") },
        { 5, "optMove", "RadioButton", 445, 441, 127, 20, S("Move website"), true, true, S(""),
          S("Action -> optMove_Action") },
        { 5, "optCopy", "RadioButton", 312, 441, 127, 20, S("Copy website"), true, true,
          S("checked"), S("Action -> optCopy_Action") },
        { 5, "lblMulti", "Label", 45, 431, 267, 20, S(" "), true, true,
          S("italic;size0;transparent"), S("") },

        // --- page 6 pgStopServer ---
        { 6, "pwStopServer", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 6, "chkStopServer", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 6, "pbStopServerClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbStopServerClose_Action") },
        { 6, "lblStopServer", "Label", 20, 151, 710, 61,
          S("Please wait while Wrenfieldmoor checks that web and database services have been "
            "stopped."),
          true, true, S("multiline;transparent"), S("") },
        { 6, "infCreateFolder", "Label", 232, 246, 397, 20, S("Stop web and database services."),
          true, true, S(""), S("") },
        { 6, "pbStopServerNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbStopServerNext_Action") },
        { 6, "infStopServerDone", "Label", 232, 278, 100, 20, S("Done!"), false, true, S(""),
          S("") },

        // --- page 7 pgStartServer ---
        { 7, "pwStartServer", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 7, "pbStartServerClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbStartServerClose_Action") },
        { 7, "infStartServer2", "Label", 232, 246, 397, 20, S("Start web and database services."),
          true, true, S(""), S("") },
        { 7, "lblStartServer", "Label", 20, 151, 710, 61,
          S("Please wait while Wrenfieldmoor starts the web and database services."), true, true,
          S("multiline;transparent"), S("") },
        { 7, "chkStartServer", "CheckBox", 209, 247, 20, 20, S(""), false, false,
          S("checked;size0"), S("") },
        { 7, "pbStartServerNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbStartServerNext_Action") },
        { 7, "infStartServerDone", "Label", 232, 279, 100, 20, S("Done!"), false, true, S(""),
          S("") },

        // --- page 8 pgRestart ---
        { 8, "radioRestart", "RadioButton", 210, 222, 331, 20,
          S("Restart the web and database services."), true, true, S(""), S("") },
        { 8, "radioRestartStop", "RadioButton", 210, 254, 331, 20,
          S("Stop the web and database services."), true, true, S("checked"), S("") },
        { 8, "pbRestartBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S(""),
          S("Action -> pbRestartBack_Action") },
        { 8, "lblRestart", "Label", 20, 151, 710, 40,
          S("Would you like to stop or restart the web and database services?"), true, true,
          S("multiline;transparent"), S("") },
        { 8, "pbRestartNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbRestartNext_Action") },
        { 8, "lblPlugins2", "Label", 210, 290, 331, 20, S("Enable Developer Plugins:"), true, true,
          S("size0"), S("") },
        { 8, "lstPlugins2", "Listbox", 211, 310, 330, 96, Y, true, true,
          S("columns=2;widths=75%,25%;noheading;size0"),
          S("CellAction -> lstPlugins2_CellAction; CellClick -> lstPlugins2_CellClick") },

        // --- page 9 pgDone ---
        { 9, "pbDoneClose", "PushButton", 502, 510, 108, 20, S("Close"), true, true, S("cancel"),
          S("Action -> pbDoneClose_Action") },
        { 9, "pbDoneNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbDoneNext_Action") },
        { 9, "lblDone", "Label", 20, 151, 710, 55,
          S("Configuration is complete. You can now finish your desktop WordPress setup. Please "
            "specify a title, username, and password by visiting the homepage in your web browser "
            "using the URL below:\n\n"),
          true, true, S("multiline;transparent"), S("") },
        { 9, "lblVisit", "Label", 45, 218, 660, 55, S("http://"), true, true, S("link"),
          S("MouseUp -> lblVisit_MouseUp; MouseDown -> lblVisit_MouseDown") },

        // --- page 10 pgRemoving ---
        { 10, "pwRemoving", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 10, "chkRemoving1", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 10, "pbRemovingClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbRemovingClose_Action") },
        { 10, "infRemovingDone", "Label", 231, 344, 100, 20, S("Done!"), false, true, S(""),
          S("") },
        { 10, "chkRemoving2", "CheckBox", 209, 279, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 10, "chkRemoving3", "CheckBox", 209, 312, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 10, "infRemoving3", "Label", 231, 312, 416, 20,
          S("Restarting web and database services."), true, true, S(""), S("") },
        { 10, "infRemoving2", "Label", 231, 278, 416, 20,
          S("Removing databases, privileges, and purging credentials."), true, true, S(""), S("") },
        { 10, "infRemoving1", "Label", 231, 245, 460, 20,
          S("Removing source folders, virtual hosts, and server name entries."), true, true, S(""),
          S("") },
        { 10, "pbRemovingNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbRemovingNext_Action") },
        { 10, "lblRemoving", "Label", 20, 151, 710, 40,
          S("Please wait while Wrenfieldmoor removes the website and updates files."), true, true,
          S("multiline;transparent"), S("") },

        // --- page 11 pgAlias ---
        { 11, "lblAlias", "Label", 20, 151, 710, 85,
          S("A multisite alias allows you to map additional domain names to an existing website. "
            "Select from the list of installed websites that you have created from the drop down "
            "combo box. You can add or remove additional aliases using the add and remove buttons "
            "below. Wrenfieldmoor will automatically append the .test (dot TEST) top level domain "
            "for you and map the alias to your virtual server for the given website."),
          true, true, S("multiline;transparent"), S("") },
        { 11, "cmbWebsites", "ComboBox", 251, 238, 248, 20, S(""), true, true, S("rows="),
          S("Change -> cmbWebsites_Change; LostFocus -> cmbWebsites_LostFocus") },
        { 11, "lstAliases", "Listbox", 251, 272, 248, 166, Y, true, true,
          S("columns=1;headings=Aliases;heading;tip=Access the site from these additional domain "
            "names"),
          S("") },
        { 11, "pbBackAlias", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbBackAlias_Action") },
        { 11, "pbNextAlias", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbNextAlias_Action") },
        { 11, "infAliasMain", "Label", 143, 240, 100, 20, S("Website"), true, true, S("right"),
          S("") },
        { 11, "btnRemoveAlias", "BevelButton", 423, 450, 76, 22, S("Remove"), true, true, S(""),
          S("Action -> btnRemoveAlias_Action") },
        { 11, "btnAddAlias", "BevelButton", 337, 450, 76, 22, S("Add"), true, true, S(""),
          S("Action -> btnAddAlias_Action") },

        // --- page 12 pgCopy ---
        { 12, "infRoot1", "Label", 104, 333, 103, 20, S("Site Root"), true, true,
          S("right;transparent"), S("") },
        { 12, "infSite1", "Label", 104, 299, 103, 20, S("Site Name"), true, true,
          S("right;transparent"), S("") },
        { 12, "infDev3", "Label", 497, 299, 68, 20, S(".test"), true, true, S("transparent"),
          S("") },
        { 12, "txtCopySiteName", "TextField", 219, 298, 277, 22, S("www.example"), true, true,
          S("right"),
          S("TextChange -> txtCopySiteName_TextChange; GotFocus -> txtCopySiteName_GotFocus; "
            "KeyDown -> txtCopySiteName_KeyDown") },
        { 12, "bbCopyBrowse", "BevelButton", 219, 433, 70, 22, S("Browse"), true, true, S(""),
          S("Action -> bbCopyBrowse_Action") },
        { 12, "txtCopySiteRoot", "TextArea", 219, 332, 346, 91, S(""), true, true, S("readonly"),
          S("GotFocus -> txtCopySiteRoot_GotFocus") },
        { 12, "pbCopyBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbCopyBack_Action") },
        { 12, "pbCopyNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbCopyNext_Action") },
        { 12, "lblCopyInstruct", "Label", 20, 151, 710, 141,
          S("Please select a new site name and root using the controls below. Wrenfieldmoor will "
            "take additional steps to accommodate most plugins and themes during a copy or move "
            "process. However, you should thoroughly review the integrity of your website for any "
            "potential errors or incompatibilities that may arise.\n\nUse the 'Browse' button to "
            "specify a folder on your computer to store your website's unique files or you may "
            "use the suggested path."),
          true, true, S("multiline;transparent"), S("") },
        { 12, "chkCopyScrubOptions", "CheckBox", 341, 433, 241, 20,
          S("Customize scrubbing options."), true, true, S(""), S("") },

        // --- page 13 pgScrub ---
        { 13, "pbScrubBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbScrubBack_Action") },
        { 13, "pbScrubNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbScrubNext_Action") },
        { 13, "lblCopyInstruct1", "Label", 20, 151, 710, 84,
          S("Use the controls below to customize scrubbing (search and replace) options. You can "
            "replace URLs and specific strings within the database, source code, or both.\n\nYou "
            "may accept the default (recommended) by simply clicking next."),
          true, true, S("multiline;transparent"), S("") },
        { 13, "listScrubs", "Listbox", 45, 247, 660, 182, Y, true, true,
          S("columns=3;headings=Search For|Replace With|Within;widths=42%,42%,16%;heading;"
            "requiresSel;hscroll;resizable"),
          S("Change -> listScrubs_Change") },
        { 13, "btnRemoveScrub", "BevelButton", 629, 441, 76, 22, S("Remove"), true, true, S(""),
          S("Action -> btnRemoveScrub_Action") },
        { 13, "btnEditScrub", "BevelButton", 543, 441, 76, 22, S("Edit"), true, true, S(""),
          S("Action -> btnEditScrub_Action") },
        { 13, "btnAddScrub", "BevelButton", 455, 441, 76, 22, S("Add"), true, true, S(""),
          S("Action -> btnAddScrub_Action") },
        { 13, "btnScrubDown", "BevelButton", 110, 441, 55, 22, S("\u25BC"), true, true,
          S("family=Arial;tip=Move the scrubbing item down in priority processing order."),
          S("Action -> btnScrubDown_Action") },
        { 13, "btnScrubUp", "BevelButton", 45, 441, 55, 22, S("\u25B2"), true, true,
          S("family=Arial;tip=Move the scrubbing item up in priority processing order."),
          S("Action -> btnScrubUp_Action") },

        // --- page 14 pgCopying ---
        { 14, "pwCopying", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 14, "chkCopying1", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 14, "chkCopying3", "CheckBox", 209, 312, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 14, "chkCopying2", "CheckBox", 209, 279, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 14, "infCopying1", "Label", 232, 245, 431, 20,
          S("Creating database and copying folders, files, and tables."), true, true, S(""),
          S("") },
        { 14, "infCopying2", "Label", 232, 278, 416, 20,
          S("Scrubbing and configuring database tables and files."), true, true, S(""), S("") },
        { 14, "infCopying3", "Label", 232, 312, 416, 20, S("Restarting web and database services."),
          true, true, S(""), S("") },
        { 14, "infCopyingDone", "Label", 232, 344, 100, 20, S("Done!"), false, true, S(""), S("") },
        { 14, "lblRemoving4", "Label", 20, 151, 710, 46,
          S("Please wait while Wrenfieldmoor scrubs your database tables and files. This may take "
            "a while depending on the size of data and files to process."),
          true, true, S("multiline;transparent"), S("") },
        { 14, "pbCopyingClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbCopyingClose_Action") },
        { 14, "pbCopyingNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbCopyingNext_Action") },

        // --- page 15 pgCopyDone ---
        { 15, "pbCopyDoneClose", "PushButton", 502, 510, 108, 20, S("Close"), true, true,
          S("cancel"), S("Action -> pbCopyDoneClose_Action") },
        { 15, "pbDoneNext1", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbDoneNext1_Action") },
        { 15, "lblDone1", "Label", 20, 151, 710, 57,
          S("Your website is now ready. Please be sure to test your website thoroughly. Use the "
            "link below to go to your website now:\n"),
          true, true, S("multiline;transparent"), S("") },
        { 15, "lblLink", "Label", 45, 218, 660, 55, S("http://"), true, true, S("link"),
          S("MouseUp -> lblLink_MouseUp; MouseDown -> lblLink_MouseDown") },
        { 15, "Canvas2", "Canvas", 173, 408, 32, 29, Y, true, true, S("transparent"), S("") },
        { 15, "lblCaution1", "Label", 211, 406, 439, 87,
          S("You may need to update your permalinks or .htaccess file to access your website. To "
            "update your permalinks, login into your website’s wp-admin webpage. Then click the "
            "Settings -> Permalinks menu followed by the “Save Changes” button."),
          true, true, S("multiline"), S("") },

        // --- page 16 pgExportImport ---
        { 16, "radioExport", "RadioButton", 210, 278, 331, 20,
          S("Export or deploy a WordPress website."), true, true, S("checked"), S("") },
        { 16, "radioImport", "RadioButton", 210, 246, 331, 20,
          S("Import an existing WordPress website archive."), true, true, S(""), S("") },
        { 16, "lblExport", "Label", 20, 151, 710, 54,
          S("What would you like to do? You can import an existing archive (.zip file) as a new "
            "local development WordPress website.  Or you can create an archive to share with "
            "others or deploy to a live hosting provider."),
          true, true, S("multiline;transparent"), S("") },
        { 16, "pbExportBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbExportBack_Action") },
        { 16, "pbExportImportNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbExportImportNext_Action") },
        { 16, "radioShare", "RadioButton", 210, 310, 331, 20, S("Share a development website."),
          true, true, S(""), S("") },

        // --- page 17 pgExport ---
        { 17, "pbDBBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("default"),
          S("Action -> pbDBBack_Action") },
        { 17, "pbExportNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbExportNext_Action") },
        { 17, "txtExportSiteName", "TextField", 219, 296, 315, 22, S(""), true, true,
          S("tip=For example, www.example.com"),
          S("TextChange -> txtExportSiteName_TextChange; GotFocus -> txtExportSiteName_GotFocus; "
            "KeyDown -> txtExportSiteName_KeyDown") },
        { 17, "cmbExportWebsites", "ComboBox", 219, 264, 316, 20, S(""), true, true, S("rows="),
          S("Change -> cmbExportWebsites_Change; LostFocus -> cmbExportWebsites_LostFocus; "
            "TextChanged -> cmbExportWebsites_TextChanged") },
        { 17, "infImportFile1", "Label", 72, 265, 135, 20, S("From Website"), true, true,
          S("right;transparent"), S("") },
        { 17, "infSiteName1", "Label", 73, 298, 135, 20, S("Export As"), true, true,
          S("right;transparent;tip=For example, www.example.com"), S("") },
        { 17, "lblExportDB1", "Label", 20, 151, 710, 102,
          S("Select the development website to export from the drop down combo box below. Use "
            "the \"Export As\" field to specify a domain name you would like the website files to "
            "be prepared for. \n\nIf you are exporting to a live hosting provider, be sure to type "
            "the valid registered domain name that your visitors will use to reach your website "
            "(i.e. www.example.com)."),
          true, true, S("multiline;transparent"), S("") },
        { 17, "radioToZIP", "RadioButton", 219, 362, 419, 20,
          S("Export to a website archive (.zip file)."), true, true, S("checked"), S("") },
        { 17, "radioToServer", "RadioButton", 219, 394, 419, 20,
          S("Direct deploy to an existing server."), true, true, S(""),
          S("Action -> radioToServer_Action") },

        // --- page 18 pgExportDetail ---
        { 18, "pbExportAsBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true,
          S("default"), S("Action -> pbExportAsBack_Action") },
        { 18, "pbExportDetailNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbExportDetailNext_Action") },
        { 18, "txtDBName", "TextField", 219, 264, 346, 22, S(""), true, true, S(""),
          S("GotFocus -> txtDBName_GotFocus; KeyDown -> txtDBName_KeyDown") },
        { 18, "infDBName", "Label", 56, 266, 151, 20, S("DB_NAME"), true, true, S("right"), S("") },
        { 18, "infDBUser", "Label", 56, 300, 151, 20, S("DB_USER"), true, true,
          S("right;transparent"), S("") },
        { 18, "txtDBUser", "TextField", 219, 299, 346, 22, S(""), true, true, S(""),
          S("GotFocus -> txtDBUser_GotFocus; KeyDown -> txtDBUser_KeyDown") },
        // The live database password shows as bullets (it is a secret), with a reveal button.
        { 18, "txtDBPass", "TextField", 219, 332, 346, 22, S(""), true, true, S("password"),
          S("GotFocus -> txtDBPass_GotFocus; KeyDown -> txtDBPass_KeyDown") },
        { 18, "infDBPass", "Label", 56, 334, 151, 20, S("DB_PASSWORD"), true, true,
          S("right;transparent"), S("") },
        { 18, "infDBHost", "Label", 56, 368, 151, 20, S("DB_HOST"), true, true,
          S("right;transparent"), S("") },
        { 18, "txtDBHost", "TextField", 219, 366, 346, 22, S("localhost"), true, true, S(""),
          S("GotFocus -> txtDBHost_GotFocus; KeyDown -> txtDBHost_KeyDown") },
        { 18, "infDBHost1", "Label", 56, 234, 151, 20, S("DOCUMENT_ROOT"), true, true,
          S("right;transparent"), S("") },
        { 18, "chkFetchDetails", "CheckBox", 219, 400, 316, 20,
          S("Fetch live hosting server details."), true, true, S(""),
          S("Action -> chkFetchDetails_Action") },
        { 18, "txtDocRoot", "TextField", 219, 232, 346, 22, S(""), true, true, S(""),
          S("GotFocus -> txtDocRoot_GotFocus; LostFocus -> txtDocRoot_LostFocus; KeyDown -> "
            "txtDocRoot_KeyDown") },
        { 18, "lblExportDB", "Label", 20, 151, 710, 71,
          S("You may skip this step if you wish to produce a website archive for backup or "
            "sharing with other Wrenfieldmoor users. You must supply this information if you are "
            "deploying to a live hosting provider. "),
          true, true, S("multiline;transparent"), S("") },

        // --- page 19 pgExporting ---
        { 19, "pwExporting", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 19, "chkExport1", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 19, "pbExportClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbExportClose_Action") },
        { 19, "chkExport2", "CheckBox", 209, 279, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 19, "chkExport3", "CheckBox", 209, 312, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 19, "infExportingDone", "Label", 232, 344, 100, 20, S("Done!"), false, true, S(""),
          S("") },
        { 19, "infExporting3", "Label", 232, 312, 416, 20, S("Exporting and compressing files."),
          true, true, S(""), S("") },
        { 19, "infExporting2", "Label", 232, 278, 416, 20,
          S("Scrubbing and configuring database tables and files."), true, true, S(""), S("") },
        { 19, "infExporting1", "Label", 232, 245, 431, 20,
          S("Creating temporary database and preparing website files."), true, true, S(""), S("") },
        { 19, "lblExportResult", "Label", 20, 151, 710, 82,
          S("Please wait while Wrenfieldmoor creates your export website archive (.zip file). "
            "This may take a while depending on the size of your website."),
          true, true, S("multiline;transparent"), S("") },
        { 19, "pbExportDone", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbExportDone_Action") },

        // --- page 20 pgImport ---
        { 20, "pbImportBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S("cancel"),
          S("Action -> pbImportBack_Action") },
        { 20, "txtImportRoot", "TextArea", 212, 349, 346, 91, S(""), true, true, S("readonly"),
          S("GotFocus -> txtImportRoot_GotFocus") },
        { 20, "infImportSiteRoot", "Label", 65, 350, 135, 20, S("Site Root"), true, true,
          S("right;transparent"), S("") },
        { 20, "infDev2", "Label", 490, 317, 68, 20, S(".test"), true, true, S("transparent"),
          S("") },
        { 20, "txtImportSiteName", "TextField", 212, 316, 277, 22, S(""), true, true, S("right"),
          S("TextChange -> txtImportSiteName_TextChange; GotFocus -> txtImportSiteName_GotFocus; "
            "KeyDown -> txtImportSiteName_KeyDown") },
        { 20, "infSiteName2", "Label", 65, 317, 135, 20, S("Site Name"), true, true,
          S("right;transparent"), S("") },
        { 20, "lblImportInstruct", "Label", 20, 151, 710, 120,
          S("Select the website archive (.zip file) to import by clicking in the 'Import File' "
            "field below. You can select a new development site name by editing the 'Site Name' "
            "field. Wrenfieldmoor will append the .test (dot TEST) top level domain extension. "
            "The .test is a reserved top level domain and will only exist on your local "
            "computer.\n\nUse the 'Browse' button to specify a path on your computer to store "
            "your website's unique files or you may use the suggested path."),
          true, true, S("multiline;transparent"), S("") },
        { 20, "pbImportNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbImportNext_Action") },
        { 20, "bbImportBrowse", "BevelButton", 212, 452, 70, 22, S("Browse"), true, true, S(""),
          S("Action -> bbImportBrowse_Action") },
        { 20, "chkImportScrubOptions", "CheckBox", 334, 452, 244, 20,
          S("Customize scrubbing options."), true, true, S(""), S("") },
        { 20, "infImportFile", "Label", 65, 284, 135, 20, S("Import File"), true, true,
          S("right;transparent"), S("") },
        { 20, "bbImportFileBrowse", "BevelButton", 534, 283, 24, 22, S("..."), true, true, S(""),
          S("Action -> bbImportFileBrowse_Action") },
        { 20, "txtImportZIP", "TextField", 212, 283, 316, 22, S(""), true, true,
          S("readonly;right"),
          S("TextChange -> txtImportZIP_TextChange; MouseDown -> txtImportZIP_MouseDown; "
            "MouseUp -> txtImportZIP_MouseUp; LostFocus -> txtImportZIP_LostFocus") },

        // --- page 21 pgImporting ---
        { 21, "pwImporting", "ProgressWheel", 210, 249, 16, 16, Y, true, true, S(""), S("") },
        { 21, "pbImportClose", "PushButton", 502, 510, 108, 20, S("Close"), true, false,
          S("cancel"), S("Action -> pbImportClose_Action") },
        { 21, "infImportingDone", "Label", 232, 344, 100, 20, S("Done!"), false, true, S(""),
          S("") },
        { 21, "infImporting3", "Label", 232, 312, 416, 20,
          S("Restarting web and database services."), false, true, S(""), S("") },
        { 21, "infImporting2", "Label", 232, 278, 416, 20,
          S("Scrubbing and configuring database tables and files."), false, true, S(""), S("") },
        { 21, "infImporting1", "Label", 232, 245, 431, 20,
          S("Creating source folder, virtual hosts, and server name entries."), true, true, S(""),
          S("") },
        { 21, "chkImport1", "CheckBox", 209, 247, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 21, "chkImport2", "CheckBox", 209, 279, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 21, "chkImport3", "CheckBox", 209, 312, 20, 20, S(""), false, false, S("checked;size0"),
          S("") },
        { 21, "lblImportResult", "Label", 20, 151, 710, 84,
          S("Please wait while Wrenfieldmoor imports your website archive (.zip file). This may "
            "take a while depending on the size of your website."),
          true, true, S("multiline;transparent"), S("") },
        { 21, "pbImportResultNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false,
          S("default"), S("Action -> pbImportResultNext_Action") },

        // --- page 22 pgOutput ---
        { 22, "pbOutputClose", "PushButton", 502, 510, 108, 20, S("Close"), true, true, S("cancel"),
          S("Action -> pbOutputClose_Action") },
        { 22, "lblOutputFolder", "Label", 45, 218, 660, 55, S("file://"), true, true, S("link"),
          S("MouseUp -> lblOutputFolder_MouseUp; MouseDown -> lblOutputFolder_MouseDown") },
        { 22, "lblOutput1", "Label", 20, 151, 710, 66,
          S("Your website export file is now complete and can be found in the folder you "
            "specified. Click the folder path below to go there now."),
          true, true, S("multiline;transparent"), S("") },
        { 22, "pbDoneOutput", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbDoneOutput_Action") },

        // --- page 23 pgShareSites ---
        { 23, "pbShareSitesBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true,
          S("default"), S("Action -> pbShareSitesBack_Action") },
        { 23, "listShareSites", "Listbox", 45, 247, 660, 182, Y, true, true,
          S("columns=2;headings=Site Name|Shared As;heading;requiresSel;hscroll;resizable"),
          S("Change -> listShareSites_Change") },
        { 23, "lblShareSites", "Label", 20, 151, 710, 84,
          S("To share a website, select it from the list followed by one of the options below."),
          true, true, S("multiline;transparent"), S("") },
        { 23, "pbShareSitesAction", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S(""),
          S("Action -> pbShareSitesAction_Action") },
        { 23, "optNoShare", "RadioButton", 598, 441, 114, 20, S("No Sharing"), true, true,
          S("checked"), S("Action -> optNoShare_Action") },
        { 23, "optWAN", "RadioButton", 322, 441, 106, 20, S("External IP"), true, true, S(""),
          S("Action -> optWAN_Action") },
        { 23, "optLAN", "RadioButton", 435, 441, 158, 20, S("Local Area Network"), true, true,
          S(""), S("Action -> optLAN_Action") },

        // --- page 24 pgExportFile ---
        { 24, "lblCopyInstruct2", "Label", 20, 151, 710, 90,
          S("Wrenfieldmoor will produce a portable archive (.zip file) containing all of your "
            "website files and database content. You may use this file to share your website with "
            "other users or to deploy on a live hosting provider.\n\nUse the 'Browse' button to "
            "specify a path on your computer to store the website export archive file."),
          true, true, S("multiline;transparent"), S("") },
        { 24, "pbExportDetailBack", "PushButton", 502, 510, 108, 20, S("< Back"), true, true,
          S("cancel"), S("Action -> pbExportDetailBack_Action") },
        { 24, "bbExportBrowse", "BevelButton", 219, 378, 70, 22, S("Browse"), true, true, S(""),
          S("Action -> bbExportBrowse_Action") },
        { 24, "infRoot11", "Label", 87, 278, 120, 20, S("Output folder"), true, true,
          S("right;transparent"), S("") },
        { 24, "txtExportFolder", "TextArea", 219, 277, 346, 91, S(""), true, true, S("readonly"),
          S("GotFocus -> txtExportFolder_GotFocus") },
        { 24, "pbExport", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbExport_Action") },
        { 24, "chkPublic", "CheckBox", 219, 412, 340, 22, S("Encourage search engine visibility."),
          true, true, S("checked"), S("") },
        { 24, "txtExportFile", "TextField", 219, 243, 346, 22, S(""), true, true, S(""),
          S("GotFocus -> txtExportFile_GotFocus; LostFocus -> txtExportFile_LostFocus; "
            "TextChange -> txtExportFile_TextChange; KeyUp -> txtExportFile_KeyUp") },
        { 24, "infExportFile", "Label", 87, 244, 120, 20, S("File Name"), true, true,
          S("right;transparent"), S("") },
        { 24, "chkExportScrubOptions", "CheckBox", 219, 466, 340, 20,
          S("Customize scrubbing options."), true, true, S(""), S("") },
        // The purge box the export preparation reads, on the free line between its neighbours.
        { 24, "chkPurge", "CheckBox", 219, 439, 340, 20, S("Purge post and page revisions."), true,
          true, S("checked"), S("") },

        // --- page 25 pgShare ---
        { 25, "pbCloseShare", "PushButton", 502, 510, 108, 20, S("Close"), true, true, S("cancel"),
          S("Action -> pbCloseShare_Action") },
        { 25, "lblShare", "Label", 45, 218, 660, 55, S("http://"), true, true, S("link"),
          S("MouseDown -> lblShare_MouseDown; MouseUp -> lblShare_MouseUp") },
        { 25, "lblOutput11", "Label", 20, 151, 710, 65,
          S("You can now visit your website via the address below from this computer and other "
            "network devices. Click the link below to verify connectivity. External IP addresses "
            "may not be supported by all ISPs and may require additional configuration on your "
            "router and/or firewall."),
          true, true, S("multiline;transparent"), S("") },
        { 25, "pbDoneShare", "PushButton", 622, 510, 108, 20, S("Next >"), true, true, S("default"),
          S("Action -> pbDoneShare_Action") },

        // --- page 26 pgExportXfer ---
        { 26, "lblAdmin1", "Label", 20, 151, 710, 97,
          S("Wrenfieldmoor will need to prepare your files and database for deployment to your "
            "destination server. You may select the optional items below. \n\nCaution: This "
            "operation is destructive and will overwrite your live website! Before continuing, "
            "please ensure you have necessary backups. Click next to start the transfer."),
          true, true, S("multiline;transparent"), S("") },
        { 26, "chkPublicXfer", "CheckBox", 211, 278, 340, 22,
          S("Encourage search engine visibility."), true, true,
          S("checked;tip=Recommended for publically accessible websites."), S("") },
        { 26, "chkExportScrubOptionsXfer", "CheckBox", 211, 332, 340, 20,
          S("Customize scrubbing options."), true, true, S(""), S("") },
        { 26, "pbDBBackXfer", "PushButton", 502, 510, 108, 20, S("< Back"), true, true, S(""),
          S("Action -> pbDBBackXfer_Action") },
        { 26, "pbExportNextXfer", "PushButton", 622, 510, 108, 20, S("Next >"), true, true,
          S("default"), S("Action -> pbExportNextXfer_Action") },
        { 26, "chkDBOnly", "CheckBox", 211, 359, 340, 20, S("Deploy database only."), true, true,
          S(""), S("") },
        { 26, "chkPurgeXfer", "CheckBox", 211, 305, 340, 20, S("Purge post and page revisions."),
          true, true, S("checked"), S("") },

        // --- page 27 pgXfer ---
        { 27, "lblExportDB11", "Label", 20, 151, 710, 102,
          S("Wrenfieldmoor will transfer your prepared website files and database to the "
            "destination server. \n\nYou can safely cancel while the progress bar is being "
            "displayed to abort deploying your website. However, cancelling during other "
            "operations may leave your server in an unknown state and may require manual "
            "recovery."),
          true, true, S("multiline;transparent"), S("") },
        { 27, "pbXferCancel", "PushButton", 502, 510, 108, 20, S("Cancel"), true, true, S("cancel"),
          S("Action -> pbXferCancel_Action") },
        { 27, "pbXferNext", "PushButton", 622, 510, 108, 20, S("Next >"), true, false, S("default"),
          S("Action -> pbXferNext_Action") },
    };
    // Returns a reference to the static list rather than a copy. The reference stays valid for the
    // rest of the program, and every caller sees the same rows. On the progress pages, note the
    // geometry: the 16x16 ProgressWheel at 210,249 lies inside the 20x20 step-one checkbox at
    // 209,247. The step rows then fall at y 247, 279 and 312, about 32 apart, and the "Done!"
    // label follows at 344. Rows whose caption reads "Done!" and the numbered step checkboxes are
    // the entries whose first flag is false.
    return rows;
}

// Returns the expected keyboard focus order for each page as a page number paired with a list of
// control names, given in tab sequence. It covers pages 1 through 27, one row each, in ascending
// order. There is no row for page -1, so the window-level controls have no tab order to check.
// Each name listed here also appears among wizardDesign's rows for the same page. Labels,
// canvases, progress wheels and bevel buttons are not listed, so a check must not expect every
// control on a page to take part.
const QList<TabOrderRow> &wizardTabOrder()
{
    // Built once, on first use, like the design table. The order follows the design, not the
    // screen layout. Page 14, for instance, alternates checkboxes and buttons as chkCopying3,
    // pbCopyingNext, chkCopying2, pbCopyingClose, chkCopying1. Page 2 starts with
    // radioStopRestart, the top radio at y 246, and then jumps to radioCreate at 310 before
    // radioAlias at 342. Reordering a list here changes the expected sequence, so any layout
    // change to focus order must be matched entry for entry.
    static const QList<TabOrderRow> rows = {
        { 1, { "pbRunServerNext", "pbRunServerClose", "lstPlugins1" } },
        { 2,
          { "radioStopRestart", "radioRemove", "radioCreate", "radioAlias", "radioImportExport",
            "pbSimplyNext", "pbSimplyClose", "pbSites" } },
        { 3,
          { "txtCreateSiteName", "cmbVersions", "txtCreateSiteRoot", "chkMultiSite", "pbCreateSite",
            "pbCreateBack" } },
        { 4, { "pbCreatingNext", "pbCreatingClose" } },
        { 5,
          { "listListSites", "optRemove", "optMove", "optCopy", "pbListSitesAction",
            "pbListSitesBack" } },
        { 6, { "pbStopServerClose", "pbStopServerNext" } },
        { 7, { "pbStartServerClose", "pbStartServerNext" } },
        { 8,
          { "radioRestart", "radioRestartStop", "pbRestartNext", "pbRestartBack", "lstPlugins2" } },
        { 9, { "pbDoneNext", "pbDoneClose" } },
        { 10,
          { "pbRemovingClose", "chkRemoving1", "chkRemoving2", "chkRemoving3", "pbRemovingNext" } },
        { 11, { "cmbWebsites", "lstAliases", "pbNextAlias", "pbBackAlias" } },
        { 12,
          { "txtCopySiteName", "txtCopySiteRoot", "chkCopyScrubOptions", "pbCopyNext",
            "pbCopyBack" } },
        { 13, { "listScrubs", "pbScrubNext", "pbScrubBack" } },
        { 14, { "chkCopying3", "pbCopyingNext", "chkCopying2", "pbCopyingClose", "chkCopying1" } },
        { 15, { "pbDoneNext1", "pbCopyDoneClose" } },
        { 16,
          { "radioImport", "radioExport", "radioShare", "pbExportImportNext", "pbExportBack" } },
        { 17,
          { "cmbExportWebsites", "txtExportSiteName", "pbExportNext", "pbDBBack", "radioToZIP",
            "radioToServer" } },
        { 18,
          { "txtDocRoot", "txtDBName", "txtDBUser", "txtDBPass", "txtDBHost", "chkFetchDetails",
            "pbExportDetailNext", "pbExportAsBack" } },
        { 19, { "pbExportClose", "pbExportDone", "chkExport1", "chkExport2", "chkExport3" } },
        { 20,
          { "txtImportZIP", "txtImportSiteName", "txtImportRoot", "chkImportScrubOptions",
            "pbImportNext", "pbImportBack" } },
        { 21, { "pbImportClose", "chkImport1", "chkImport2", "chkImport3", "pbImportResultNext" } },
        { 22, { "pbOutputClose", "pbDoneOutput" } },
        { 23,
          { "listShareSites", "optNoShare", "optLAN", "optWAN", "pbShareSitesAction",
            "pbShareSitesBack" } },
        { 24,
          { "txtExportFile", "txtExportFolder", "chkPublic", "chkPurge", "chkExportScrubOptions",
            "pbExport", "pbExportDetailBack" } },
        { 25, { "pbCloseShare", "pbDoneShare" } },
        { 26,
          { "chkPublicXfer", "chkPurgeXfer", "chkExportScrubOptionsXfer", "pbDBBackXfer",
            "pbExportNextXfer", "chkDBOnly" } },
        { 27, { "pbXferCancel", "pbXferNext" } },
    };
    // Returns a reference to the static list. As with wizardDesign, it lives until the program
    // ends and is shared by every caller, so neither table is ever rebuilt or copied by these
    // functions.
    return rows;
}
