#pragma once

#include <QString>

// The work folders of the site model in App.Temporary: "WrenfieldmoorTemp" (a site being
// staged), "WrenfieldmoorTempSub" (the sub-path recovery's transfer folder) and
// "WrenfieldmoorZip" (an archive or upload being packed). Every use gets a folder of its own,
// named "<kind>-<process id>-<twelve random letters and digits>" and made new (never an entry
// that was there), so one site object never deletes another's files, nor one program another's,
// and no other account can make the name first. Each is written into the site journal before it
// is made, so that the next start removes what a program left behind when it ended.
class StagingFolder
{
public:
    static constexpr const char *Temp = "WrenfieldmoorTemp";
    static constexpr const char *TempSub = "WrenfieldmoorTempSub";
    static constexpr const char *Zip = "WrenfieldmoorZip";

    // Makes a new, empty folder of that kind (owner and group as SitePermissions gives them);
    // "" when it cannot be made.
    static QString Make(const char *kind);

    // Removes a folder Make gave, with everything in it, on a thread of its own: the caller
    // goes on at once. The files of a staged site were just written, and their removal waits
    // for the disk to take them, which no road needs to wait for. The folder stays in the
    // journal until it is gone, so a program that ends before the removal did leaves the rest
    // to the next start. A path this process's Make did not give is left alone.
    static void RemoveLater(const QString &path);

    // Waits until every removal handed to RemoveLater so far has ended.
    static void WaitForRemovals();

    // The folder all of them live in: App.Temporary.
    static QString Parent();
};
