/*
 * Holds one record of the helper channel as an ordered JSON object and turns it into wire text and
 * back. The default constructor joins the key file's pieces and the preferences' webOwner into
 * sKey. Encrypt pads, shuffles, writes ASCII JSON and enciphers it, and Decrypt reverses that with
 * the same additive cipher.
 */
#include "SecureData.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <stdexcept>

namespace {

// Inclusive at both ends, unlike bounded(), whose upper bound is excluded; the qint64 arithmetic
// keeps high + 1 from overflowing.
int randomBetween(int low, int high)
{
    return int(QRandomGenerator::global()->bounded(qint64(low), qint64(high) + 1));
}

// A string gives its content; any other value gives its compact JSON text, e.g. the number 5 gives
// "5".
QString textOf(const OrderedJson &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

} // namespace

SecureData::SecureData()
{
    App *app = App::instance();
    if (!app || !app->jPreferences.is_object() || !app->jPreferences.contains("webOwner"))
        throw std::runtime_error("the runtime preferences name no webOwner");
    sKey = buildKey(readKeyFile(keyFilePath()), textOf(app->jPreferences["webOwner"]));
}

SecureData::SecureData(const QString &key)
    : sKey(key)
{ }

QString SecureData::keyFilePath()
{
    return platform::Paths::stackFolder() + QStringLiteral("/all/WrenfieldmoorHelper.key");
}

QStringList SecureData::readKeyFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the channel key " + path.toStdString() + ": "
                                 + f.errorString().toStdString());
    static const int lengths[5] = { 4, 17, 14, 16, 14 };
    QStringList pieces(5);
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // Blank lines, lines starting with # and lines without "=" are skipped; a later line for
        // the same piece overrides an earlier one.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        for (int i = 0; i < 5; ++i) {
            if (name == "piece" + QByteArray::number(i + 1))
                pieces[i] = QString::fromLatin1(value);
        }
    }
    for (int i = 0; i < 5; ++i) {
        bool printable = true;
        for (QChar c : pieces[i])
            printable = printable && c.unicode() > 32 && c.unicode() < 127;
        // A piece never given stays empty and fails here, as does one holding blanks or codes
        // above 126.
        if (pieces[i].size() != lengths[i] || !printable)
            throw std::runtime_error("the channel key " + path.toStdString()
                                     + " has no usable piece" + std::to_string(i + 1));
    }
    return pieces;
}

QString SecureData::buildKey(const QStringList &pieces, const QString &userName)
{
    QString user;
    for (QChar c : userName) {
        // Spaces and non-ASCII go percent-encoded as UTF-8, e.g. "Jo Ann" gives "Jo%20Ann" and "é"
        // gives "%C3%A9".
        if (c.unicode() > 32 && c.unicode() < 127)
            user += c;
        else
            user += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
    }
    return pieces.value(0) + user + pieces.value(1) + pieces.value(2) + pieces.value(3)
        + pieces.value(4);
}

void SecureData::SetData(const QString &name, const QString &value)
{
    jsonData[name.toStdString()] = value.toStdString();
}

QString SecureData::GetData(const QString &name) const
{
    return textOf(jsonData.at(name.toStdString()));
}

QString SecureData::RandomAlphaNumeric(qint64 count, const QString &alphabet)
{
    QString out;
    if (alphabet.isEmpty())
        return out;
    for (qint64 i = 0; i < count; ++i)
        out += alphabet.at(randomBetween(1, int(alphabet.size())) - 1);
    return out;
}

QString SecureData::Encrypt()
{
    const QString alphabet = QString::fromLatin1(Alphabet);
    const int n = int(jsonData.size());
    // With n real entries, c runs from 5 to n + 10 and c + 1 decoys follow, so even an empty
    // record gets at least six.
    const int c = randomBetween(5, n + 10);
    for (int i = 0; i < c + 1; ++i) {
        const int h = randomBetween(5, c + 10);
        // The name has h characters with its "~", the same as the value, which is how Decrypt
        // tells a decoy.
        SetData(QStringLiteral("~") + RandomAlphaNumeric(h - 1, alphabet),
                RandomAlphaNumeric(h, alphabet));
    }
    const int m = int(jsonData.size());
    for (int i = 0; i < m; ++i) {
        const int j = randomBetween(0, m - 1);
        // Erasing a random entry and reinserting it at the end of the ordered object shuffles it;
        // each value also becomes a string.
        auto it = std::next(jsonData.begin(), j);
        const std::string name = it.key();
        const OrderedJson value = textOf(it.value()).toStdString();
        jsonData.erase(name);
        jsonData[name] = value;
    }
    // Plain ASCII on the wire: the cipher is exact only for codes up to 126, so everything
    // else (including DEL, which the JSON writer leaves alone) goes as a \u escape.
    std::string json = jsonData.dump(-1, ' ', true);
    std::string escaped;
    escaped.reserve(json.size());
    for (char ch : json) {
        if (ch == '\x7f')
            escaped += "\\u007f";
        else
            escaped += ch;
    }
    // mid(2) drops the leading {" of the object dump; Decrypt puts it back.
    return EncryptString(QString::fromLatin1(escaped).mid(2));
}

void SecureData::Decrypt(const QString &text)
{
    try {
        const QByteArray json = (QStringLiteral("{\"") + DecryptString(text)).toUtf8();
        const OrderedJson parsed
            = OrderedJson::parse(json.constData(), json.constData() + json.size());
        if (!parsed.is_object())
            throw std::runtime_error("the record is not a JSON object");
        OrderedJson kept = OrderedJson::object();
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            const QString value = textOf(it.value());
            // Any entry named with a leading ~ whose value is as long as its name is dropped as a
            // decoy.
            if (name.startsWith(QLatin1Char('~')) && name.size() == value.size())
                continue;
            kept[it.key()] = it.value();
        }
        jsonData = std::move(kept);
    } catch (const std::exception &e) {
        const QString message
            = QStringLiteral("SecureData.Decrypt error. ") + QString::fromUtf8(e.what());
        qWarning().noquote() << message;
        platform::showMessage(message);
    }
}

QString SecureData::encryptString(const QString &text, const QString &key)
{
    QString out(text.size(), Qt::Uninitialized);
    if (key.isEmpty())
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Adds the key code at the same position, cycling the key, and wraps past 127: 'A' (65)
        // with 'z' (122) gives 187, then 60.
        int c = text.at(i).unicode() + key.at(i % key.size()).unicode();
        if (c > 127)
            c -= 127;
        out[i] = QChar(c);
    }
    return out;
}

QString SecureData::decryptString(const QString &text, const QString &key)
{
    QString out(text.size(), Qt::Uninitialized);
    if (key.isEmpty())
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        int p = text.at(i).unicode() - key.at(i % key.size()).unicode();
        // The inverse: 60 minus 122 is -62, plus 127 gives 65 again.
        if (p < 0)
            p += 127;
        out[i] = QChar(p);
    }
    return out;
}
