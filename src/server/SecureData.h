#pragma once

#include "app/App.h"

#include <QString>

// One record of the privileged command channel (a HelperCommand or a HelperReply) and its
// cipher. Before a record leaves it is padded with decoy entries, shuffled, written as compact
// JSON without its leading "{\"" and enciphered character by character; reading reverses that
// and drops the decoys. The helper program reads and writes exactly this form with the same key.
class SecureData
{
public:
    static constexpr const char *Alphabet
        = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

    // Builds the key from the key file and App.jPreferences["webOwner"]; throws when either is
    // missing or unusable.
    SecureData();
    // With a ready key (tests, and the cross-check with the helper).
    explicit SecureData(const QString &key);

    void SetData(const QString &name, const QString &value);
    // Throws std::out_of_range when the entry is missing.
    QString GetData(const QString &name) const;
    // The wire text; adds decoys to the record and reorders it.
    QString Encrypt();
    // Replaces the record by the deciphered one without its decoys. A text that does not
    // decipher to a JSON object is reported and leaves the record as it was.
    void Decrypt(const QString &text);

    static QString RandomAlphaNumeric(qint64 count, const QString &alphabet);

    // The character cipher and its inverse under a given key.
    static QString encryptString(const QString &text, const QString &key);
    static QString decryptString(const QString &text, const QString &key);

    // The key: fixed piece 1, the user name, fixed pieces 2 to 5. Characters outside printable
    // ASCII in the user name are carried percent-encoded, so the arithmetic stays exact.
    static QString buildKey(const QStringList &pieces, const QString &userName);
    // The five fixed pieces from the key file (4, 17, 14, 16 and 14 printable characters).
    static QStringList readKeyFile(const QString &path);
    static QString keyFilePath();

    OrderedJson jsonData = OrderedJson::object();
    QString sKey;

private:
    QString EncryptString(const QString &text) const { return encryptString(text, sKey); }
    QString DecryptString(const QString &text) const { return decryptString(text, sKey); }
};
