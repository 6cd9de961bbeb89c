#include "Common.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVariant>

namespace ui {

namespace {

constexpr const char *controlKindProperty = "wfmKind";

bool isDomainChar(QChar c)
{
    // ASCII ranges on purpose: Unicode case mapping would let "İ" and friends through as
    // non-ASCII letters, and the names end up in Apache and hosts-file lines.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'-' || u == u'.';
}

void setFamily(QWidget *w, const QString &family)
{
    QFont f = w->font();
    f.setFamily(family);
    w->setFont(f);
}

// Whether the label's text fits its box with the label's font; trailing line breaks only add
// empty lines and do not count.
bool labelTextFits(const QLabel *label, const QFont &font)
{
    QString text = label->text();
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QFontMetrics fm(font);
    if (!label->wordWrap())
        return fm.horizontalAdvance(text) <= label->width();
    const QRect need = fm.boundingRect(QRect(0, 0, label->width(), 100000),
                                       int(Qt::TextWordWrap | label->alignment()), text);
    return need.height() <= label->height();
}

// The stand-in font runs a little wider than the one the windows were drawn for, bold most of
// all. Where a label's text would be cut, the letters are set closer together, by at most half a
// pixel, so that the designed sizes and positions stay as they are.
void tightenToFit(QLabel *label)
{
    QFont f = label->font();
    for (int tenths = 1; tenths <= 5 && !labelTextFits(label, f); ++tenths)
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * tenths);
    label->setFont(f);
}

} // namespace

QString Common::uiFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QString Common::arialFamily()
{
    return QStringLiteral("Liberation Sans");
}

QString Common::systemFamily()
{
    return QApplication::font().family();
}

void Common::AdjustWindowsUI(QWidget *window)
{
    if (!window)
        return;
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *w : children) {
        if (!isControl(w))
            continue;
        const QString name = w->objectName();
        if (name.left(2).compare(QLatin1String("pb"), Qt::CaseInsensitive) == 0) {
            w->resize(w->width(), pushButtonHeight);
            setFamily(w, uiFamily());
        }
        if (qobject_cast<QLabel *>(w)) {
            QFont f = w->font();
            f.setFamily(uiFamily());
            if (name.left(3).compare(QLatin1String("inf"), Qt::CaseInsensitive) != 0)
                f.setBold(true);
            w->setFont(f);
            tightenToFit(static_cast<QLabel *>(w));
        } else if (qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)
                   || qobject_cast<QTextEdit *>(w) || qobject_cast<QCheckBox *>(w)
                   || qobject_cast<QRadioButton *>(w) || qobject_cast<QAbstractItemView *>(w)) {
            setFamily(w, uiFamily());
        }
    }
}

bool Common::filterDomainChars(QString &text, int &caret)
{
    bool removed = false;
    qsizetype i = 0;
    while (i < text.size()) {
        if (isDomainChar(text.at(i))) {
            ++i;
        } else {
            // The character that moves into this place is examined next.
            text.remove(i, 1);
            removed = true;
        }
    }
    text = text.toLower();
    if (removed)
        caret = qMax(0, caret - 1);
    caret = qMin(caret, int(text.size()));
    return removed;
}

void Common::EnforceDomainChars(QLineEdit *field)
{
    if (!field || field->text().isEmpty())
        return;
    QString text = field->text();
    int caret = field->cursorPosition();
    filterDomainChars(text, caret);
    if (text != field->text())
        field->setText(text);
    field->setCursorPosition(caret);
}

void Common::CommandKeySupport(const QString &key, QWidget *field)
{
    Q_UNUSED(key);
    Q_UNUSED(field);
}

void Common::markControl(QWidget *control, const char *kind)
{
    control->setProperty(controlKindProperty, QString::fromLatin1(kind));
}

bool Common::isControl(const QWidget *widget)
{
    return widget && widget->property(controlKindProperty).isValid();
}

QString Common::kindOf(const QWidget *widget)
{
    return widget ? widget->property(controlKindProperty).toString() : QString();
}

} // namespace ui
