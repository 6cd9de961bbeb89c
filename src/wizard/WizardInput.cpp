// The input rules of the name, root, archive and file fields, the folder and archive choosers,
// and the combo-box fallback.
#include "WizardWindow.h"

#include "InputRules.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "util/Extends_String.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/FileTypes.h"

#include <QFileInfo>
#include <QTimer>

namespace wizard {

// Shared by the four site-name handlers. The name's characters are enforced first, so the root and
// the button are judged on the filtered text. The root field then follows the new name. Either
// widget may be null: export passes no root, and import passes no button because it checks its own
// Next.
void WizardWindow::siteNameRule(QLineEdit *name, QTextEdit *root, QPushButton *button)
{
    App *app = App::instance();
    ui::Common::EnforceDomainChars(name);
    if (root) {
        const QString followed
            = InputRules::followName(root->toPlainText(), name->text(), app->dev);
        // setPlainText replaces the whole document, so the root is written only when following the
        // name actually changed it.
        if (followed != root->toPlainText())
            root->setPlainText(followed);
    }
    // A name made only of spaces counts as empty and keeps the button off.
    if (button)
        button->setEnabled(!name->text().trimmed().isEmpty());
}

void WizardWindow::txtCreateSiteName_TextChange(QLineEdit *field)
{
    siteNameRule(field, txtCreateSiteRoot(), pbCreateSite());
}

void WizardWindow::txtCopySiteName_TextChange(QLineEdit *field)
{
    siteNameRule(field, txtCopySiteRoot(), pbCopyNext());
}

void WizardWindow::txtImportSiteName_TextChange(QLineEdit *field)
{
    // Import's Next also depends on the archive path, so it is checked apart from the name rule.
    siteNameRule(field, txtImportRoot(), nullptr);
    CheckImportNext();
}

void WizardWindow::txtExportSiteName_TextChange(QLineEdit *field)
{
    siteNameRule(field, nullptr, pbExportNext());
    // The file name is rebuilt from the site name on every change. For example, the name "blog"
    // gives "blog.zip", replacing whatever the file field held.
    txtExportFile()->setText(field->text() + QStringLiteral(".zip"));
}

// With a name field, the chosen folder becomes the parent of a site root built from the name and
// the suffix. Without one (export), the folder itself, ending in a separator, is the destination.
// Both branches write to root, so every caller must pass one.
void WizardWindow::folderChooser(QLineEdit *name, QTextEdit *root)
{
    App *app = App::instance();
    const QString chosen = platform::Dialogs::instance().chooseFolder(
        QStringLiteral("Select a folder"), app->Documents);
    // Cancelling the dialog leaves every field and Documents as they were.
    if (chosen.isEmpty())
        return;
    const QString folder = platform::Paths::native(chosen);
    if (name) {
        root->setPlainText(InputRules::siteRootIn(folder, name->text(), app->dev));
        // Where new sites are proposed: only a site root chosen here moves it.
        app->Documents = folder;
    } else {
        root->setPlainText(InputRules::withTrailingSeparator(folder));
    }
}

void WizardWindow::bbCreateBrowse_Action(ui::BevelButton *)
{
    folderChooser(txtCreateSiteName(), txtCreateSiteRoot());
}

void WizardWindow::bbCopyBrowse_Action(ui::BevelButton *)
{
    folderChooser(txtCopySiteName(), txtCopySiteRoot());
}

void WizardWindow::bbImportBrowse_Action(ui::BevelButton *)
{
    folderChooser(txtImportSiteName(), txtImportRoot());
}

void WizardWindow::bbExportBrowse_Action(ui::BevelButton *)
{
    // Export has no name field, so the folder is kept as chosen and Documents is not moved.
    folderChooser(nullptr, txtExportFolder());
}

void WizardWindow::BrowseForZIP()
{
    App *app = App::instance();
    const QString chosen = platform::Dialogs::instance().chooseOpenFile(
        QStringLiteral("Select the website archive (.zip file)"), app->Documents,
        ui::FileTypes::Zip().nameFilter());
    if (chosen.isEmpty())
        return;
    // The field holds an absolute path, so the file it names does not depend on the working
    // directory when pbImportNext_Action reads it back.
    txtImportZIP()->setText(platform::Paths::native(QFileInfo(chosen).absoluteFilePath()));
}

void WizardWindow::bbImportFileBrowse_Action(ui::BevelButton *)
{
    BrowseForZIP();
}

// The press is accepted here; the chooser opens on the release, in txtImportZIP_MouseUp.
bool WizardWindow::txtImportZIP_MouseDown(QLineEdit *, int, int)
{
    return true;
}

void WizardWindow::txtImportZIP_MouseUp(QLineEdit *, int, int)
{
    BrowseForZIP();
}

void WizardWindow::CheckImportNext()
{
    // Next needs both an archive path and a site name; either one blank or whitespace-only keeps
    // it off.
    pbImportNext()->setEnabled(!txtImportZIP()->text().trimmed().isEmpty()
                               && !txtImportSiteName()->text().trimmed().isEmpty());
}

void WizardWindow::txtImportZIP_TextChange(QLineEdit *field)
{
    CheckImportNext();
    // The end of a long path, the archive's own name, comes into view.
    field->deselect();
    field->setCursorPosition(int(field->text().size()));
}

void WizardWindow::txtImportZIP_LostFocus(QLineEdit *field)
{
    // Leaving the field brings the end of the path back into view after editing may have scrolled
    // it.
    field->deselect();
    field->setCursorPosition(int(field->text().size()));
}

void WizardWindow::cmbExportWebsites_TextChanged(QComboBox *combo)
{
    // Choosing a site to export proposes its export-as name, built from the chosen site and the
    // suffix.
    txtExportSiteName()->setText(
        InputRules::exportAsDefault(combo->currentText(), App::instance()->dev));
}

void WizardWindow::txtExportFile_TextChange(QLineEdit *field)
{
    const QString text = field->text();
    const QString filtered = InputRules::filterFileName(text);
    // Text with nothing filtered returns here, so the setText below, which changes the text again,
    // leads to a call that stops at this line.
    if (filtered == text)
        return;
    // The caret stays after the characters before it that were kept.
    const int caret = int(InputRules::filterFileName(text.left(field->cursorPosition())).size());
    field->setText(filtered);
    field->setCursorPosition(caret);
}

void WizardWindow::txtExportFile_LostFocus(QLineEdit *field)
{
    const QString completed = InputRules::completeZip(field->text());
    // The name is written back only when completing it changed something.
    if (completed != field->text())
        field->setText(completed);
}

void WizardWindow::txtDocRoot_LostFocus(QLineEdit *field)
{
    const QString stripped = Extends_String::StripLastSlash(field->text());
    // The document root is written back only when the helper changed its text.
    if (stripped != field->text())
        field->setText(stripped);
}

void WizardWindow::cmbVersions_LostFocus(QComboBox *combo)
{
    QStringList rows;
    for (int i = 0; i < combo->count(); ++i)
        rows << combo->itemText(i);
    // Text that matches a row is kept. An empty list has no first row, so the typed text stays.
    // Any other text is replaced by the first row.
    if (InputRules::matchingRow(rows, combo->currentText()) >= 0 || rows.isEmpty())
        return;
    combo->setCurrentIndex(0);
    // The edited text of an editable combo box stays when the row was already the current one.
    if (combo->currentText() != rows.first())
        combo->setEditText(rows.first());
}

// The timer is parented to the field, so the selection is skipped if the field is destroyed before
// the timer fires.
void WizardWindow::selectAllSoon(QWidget *field)
{
    // After the focus change has settled: a mouse click would place the caret again.
    QTimer::singleShot(0, field, [field] {
        // Only line edits and text edits are selected; any other widget is left untouched.
        if (auto *line = qobject_cast<QLineEdit *>(field))
            line->selectAll();
        else if (auto *area = qobject_cast<QTextEdit *>(field))
            area->selectAll();
    });
}

// Each of the GotFocus handlers below defers select-all the same way.
void WizardWindow::txtCreateSiteRoot_GotFocus(QTextEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtCreateSiteName_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtCopySiteName_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtCopySiteRoot_GotFocus(QTextEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtImportSiteName_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtImportRoot_GotFocus(QTextEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtExportSiteName_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtDocRoot_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtDBName_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtDBUser_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtDBPass_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtDBHost_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtExportFile_GotFocus(QLineEdit *f)
{
    selectAllSoon(f);
}
void WizardWindow::txtExportFolder_GotFocus(QTextEdit *f)
{
    selectAllSoon(f);
}

bool WizardWindow::txtCreateSiteName_KeyDown(QLineEdit *field, const QString &key)
{
    ui::Common::CommandKeySupport(key, field);
    return false;
}

} // namespace wizard
