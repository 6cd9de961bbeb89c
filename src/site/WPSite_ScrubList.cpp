// The scrub list: the ordered search-and-replace rules that carry a site to its new address and
// folder, the default list made from the dump, and its hand-over to the two scrubbers.

#include "WPSite.h"

#include "site/ScrubListBox.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/Sys.h"

#include <QFileInfo>

namespace {

// The folder of an item for the base-folder rules: the item itself when it is a folder, else
// the folder holding it.
QString folderOf(const QString &item)
{
    const QFileInfo fi(item);
    return Extends_FolderItem::ShellSafePath(fi.isDir() ? fi.absoluteFilePath()
                                                        : fi.absolutePath());
}

} // namespace

void WPSite::AddScrubDefaults(const QString &newBaseDir)
{
    using namespace Extends_FolderItem;
    // 1.
    const QString baseDir = newBaseDir.isEmpty() ? folderOf(m_fiDest) : newBaseDir;

    // 2.
    m_fiDB = findStaged(Folder, QStringLiteral("database.sql"));
    if (m_failed)
        return;
    if (QFileInfo(m_fiDB).fileName().compare(QLatin1String("database.sql"), Qt::CaseInsensitive)
            != 0
        || !QFileInfo::exists(m_fiDB)) {
        Error = QStringLiteral("Unable to locate database in the site archive.");
        return;
    }

    // 3., 4.
    const bool multisite = phpFileWPConfig
        && phpFileWPConfig->GetDefine(QStringLiteral("WP_ALLOW_MULTISITE")).toLower()
            == QLatin1String("true");
    myScrubSQL = std::make_unique<ScrubSQL>(m_fiDB, multisite);

    // 5. A dump that names no folder of its own: the scrubber took the dump's folder, which is
    // only where it was staged; the site lived where it came from.
    if (myScrubSQL->OriginalBaseDir.compare(ShellSafePath(QFileInfo(m_fiDB).absolutePath()),
                                            Qt::CaseInsensitive)
        == 0)
        myScrubSQL->OriginalBaseDir = folderOf(m_fiSource);

    // 6.
    myScrubSQL->AddDefaults(domain, baseDir, QString(), QString());

    // 7. Packing or uploading scrubs the staged copy; placing scrubs the site's new folder.
    const QFileInfo dest(m_fiDest);
    const QString destName = dest.fileName();
    const bool toArchive = !dest.isDir() && destName.contains(QLatin1Char('.'))
        && Extends_String::GetRightMost(destName, QStringLiteral("."))
                .compare(QLatin1String("zip"), Qt::CaseInsensitive)
            == 0;
    myScrubFolder = std::make_unique<ScrubFolder>();
    myScrubFolder->Init(toArchive ? m_fiTemp : m_fiDest, -1);

    // 8. Only the domain rule reaches the site's files as well.
    m_aScrubItems.clear();
    const scrub::TranslationTable &table = myScrubSQL->dTranslations;
    for (int i = 0; i < table.Count(); ++i) {
        auto item = std::make_shared<ScrubItem>();
        item->from = table.Key(i);
        item->to = table.Value(item->from);
        item->within = item->from.compare(myScrubSQL->OriginalDomain, Qt::CaseInsensitive) == 0
                && item->to.compare(domain, Qt::CaseInsensitive) == 0
            ? 2
            : 0;
        m_aScrubItems.append(item);
    }
}

void WPSite::UpdateScrubObjects()
{
    if (!myScrubFolder || !myScrubSQL)
        return;
    myScrubFolder->ClearTransalations();
    myScrubSQL->ClearTransalations();
    for (const ScrubItemRef &item : std::as_const(m_aScrubItems)) {
        switch (item->within) {
        case 2:
            myScrubFolder->AddTranslation(item->from, item->to);
            myScrubSQL->AddTranslation(item->from, item->to);
            break;
        case 1:
            myScrubFolder->AddTranslation(item->from, item->to);
            break;
        default:
            myScrubSQL->AddTranslation(item->from, item->to);
            break;
        }
    }
}

void WPSite::DisplayScrubList(ScrubListBox &listBox) const
{
    listBox.DeleteAllRows();
    for (const ScrubItemRef &item : m_aScrubItems) {
        listBox.AddRow(item->from, item->to, ScrubItem::WithinLabel(item->within));
        Sys::Yield();
    }
}

void WPSite::AddScrubItem(const QString &from, const QString &to, qint64 within)
{
    auto item = std::make_shared<ScrubItem>();
    item->from = from;
    item->to = to;
    item->within = within;
    m_aScrubItems.append(item);
}

void WPSite::EditScrubItem(qint64 index, const QString &from, const QString &to, qint64 within)
{
    if (index < 0 || index >= m_aScrubItems.size())
        return;
    const ScrubItemRef &item = m_aScrubItems.at(index);
    item->from = from;
    item->to = to;
    item->within = within;
}

ScrubItemRef WPSite::GetScrubItem(qint64 index) const
{
    if (index < 0 || index >= m_aScrubItems.size())
        return nullptr;
    return m_aScrubItems.at(index);
}

void WPSite::RemoveScrubItem(qint64 index)
{
    if (index >= 0 && index < m_aScrubItems.size())
        m_aScrubItems.removeAt(index);
}

void WPSite::MoveScrubItemUp(qint64 index)
{
    if (index <= 0 || index >= m_aScrubItems.size())
        return;
    m_aScrubItems.move(index, index - 1);
}

void WPSite::MoveScrubItemDown(qint64 index)
{
    if (index < 0 || index >= m_aScrubItems.size() - 1)
        return;
    m_aScrubItems.move(index, index + 1);
}
