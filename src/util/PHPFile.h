#pragma once

#include <QString>

#include <memory>

namespace util {
class HeldRoot;
}

// One PHP configuration file (in practice a site's wp-config.php) held in memory, whose define()
// constants and single-quoted variable assignments are read and rewritten in place. Every change
// rewrites the whole file at once.
//
// Statements are found as PHP code: a define() or assignment inside a comment or a string, a
// defined() test or a longer name is never taken for the statement, and a quoted value is read
// up to its real closing quote (keys and salts may hold ")" or quotes). Values written go inside
// single quotes escaped as PHP reads them back, so no value can end the string.
class PHPFile
{
public:
    // Reads the file at once (Read).
    explicit PHPFile(const QString &file);
    // The text of file as read elsewhere (a site's file read with the site's own rights): the
    // path is not read, and the object never writes it, since it may lead elsewhere by now.
    PHPFile(const QString &file, const QByteArray &text);
    // A file below the folder site, which other accounts may write (a placed site): read and
    // written through the held site folder (util::TreeWalker::readFileBelow and
    // replaceFileBelow), never through a link on its way or in its place. Reads at once.
    static std::unique_ptr<PHPFile> below(const QString &site, const QString &file);
    // The same below a site root held by its road (util::HeldRoot): reached through the held
    // folder, whatever stands at its path now. file is a path below the root's path.
    static std::unique_ptr<PHPFile> below(std::shared_ptr<const util::HeldRoot> site,
                                          const QString &file);

    // The file's text as last read or changed.
    QString Data;
    // The file read and written.
    QString fiFile;
    // The line end of inserted lines: the file's own (CR LF when it uses CR LF, else LF).
    QString sEOL;

    // The value of define('name', ...) without its quotes, trimmed; "" when the file defines no
    // such constant (with the name in single quotes).
    QString GetDefine(const QString &name) const;
    // The quoted value assigned to $name, exactly as it reads in PHP; "" when there is none.
    QString GetVariable(const QString &name) const;
    // Reads fiFile into Data; a failure shows a message and leaves Data "".
    void Read();
    // Replaces the value of the name's define (written in single quotes), or inserts a new
    // define after the WP_DEBUG define (else after the opening "<?php"), bare when the value is
    // true, false or a number; then writes the file. False when nothing was written.
    bool SetDefine(const QString &name, const QString &value);
    // Replaces the value assigned to $name, or inserts "$name = 'value';" after the opening
    // "<?php"; then writes the file. False when nothing was written.
    bool SetVariable(const QString &name, const QString &value);
    // Writes Data as the file's whole content, in one step. False when nothing was written.
    bool Write();

    // True after a read that failed on a file that exists: the object then never writes.
    bool readFailed() const { return m_unreadable; }

private:
    bool replaceData(const QString &text);

    // The site folder a file below is reached through; "" for a file read by path.
    QString m_site;
    // The held site folder it is reached through instead, when it has one.
    std::shared_ptr<const util::HeldRoot> m_held;
    bool m_unreadable = false;
    bool m_readOnly = false;
};
