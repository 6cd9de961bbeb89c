#pragma once

#include <QString>

// The work folders of the site model in App.Temporary: "WrenfieldmoorTemp" (a site being
// staged), "WrenfieldmoorTempSub" (the sub-path recovery's transfer folder) and
// "WrenfieldmoorZip" (an archive or upload being packed). Every use gets a folder of its own,
// named "<kind>-<process id>-<number>", so one site object never deletes another's files, nor
// one program another's. Each is written into the site journal before it is made, so that the
// next start removes what a program left behind when it ended.
class StagingFolder
{
public:
    static constexpr const char *Temp = "WrenfieldmoorTemp";
    static constexpr const char *TempSub = "WrenfieldmoorTempSub";
    static constexpr const char *Zip = "WrenfieldmoorZip";

    // Makes a new, empty folder of that kind (owner and group as SitePermissions gives them);
    // "" when it cannot be made.
    static QString Make(const char *kind);

    // The folder all of them live in: App.Temporary.
    static QString Parent();
};
