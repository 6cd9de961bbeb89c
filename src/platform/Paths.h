#pragma once

#include <QString>

// The Windows machine the program was designed for, mapped onto this one.
//
// Drive "c:" is a folder, the drive root ($WRENFIELDMOOR_DRIVE_C, default /opt/wrenfieldmoor/c).
// Every fixed Windows path maps to the same relative path under it; this module is the only
// place that spells a drive path.
namespace platform::Paths {

inline constexpr const char *DefaultDriveRoot = "/opt/wrenfieldmoor/c";

QString driveRoot();

// "c:\xampplite\tmp" -> "<drive root>/xampplite/tmp". The drive letter is compared without
// regard to case, "\" and "/" both separate, and "." and ".." components are resolved without
// ever climbing above the drive root. Another drive letter "d:" maps to a sibling folder "d"
// of the drive root. A path without a drive letter is returned with "/" separators only.
QString fromWindows(const QString &windowsPath);

// The inverse for paths below the drive root: "<drive root>/xampplite" -> "c:\xampplite".
// Paths elsewhere are returned unchanged.
QString toWindows(const QString &path);

// The stack folder: c:\xampplite.
QString stackFolder();
// Shared application data and shared preferences: c:\ProgramData.
QString sharedAppData();
QString sharedPreferences();

// $WRENFIELDMOOR_HOSTS_FILE, default /etc/hosts.
QString hostsFile();

// The user's own folders.
QString userHome();
QString documents();
QString desktop();
QString appData();

// The login name of the user who runs the program (the Windows user name stands for it).
QString loginName();

// The native form of a path: on this system the separator is already "/", so this only
// normalises separators; kept as one function so every caller says what it means.
QString native(const QString &path);

// True when the path is the same as, or lies below, the folder (both made absolute and
// cleaned first; no symlinks are resolved).
bool isInside(const QString &path, const QString &folder);

} // namespace platform::Paths
