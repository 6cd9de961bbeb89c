// The window helpers: the site-name filter (typed, pasted, caret), the font pass, the zip file
// type and the tool-window style.
#include "wizard/ui/Common.h"
#include "wizard/ui/ControlFactory.h"
#include "wizard/ui/FileTypes.h"
#include "wizard/ui/Win32API.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace ui;

// Qt Test runs each private slot of this class as a test; the slots named with a _data suffix fill
// the rows that their matching slot then reads with QFETCH.
class TestCommon : public QObject
{
    Q_OBJECT

private:
    // A site-name field as the wizard's text-change handlers use it.
    struct NameField
    {
        // The field is parented to this window, so it is deleted along with the NameField.
        QWidget window;
        QLineEdit *field = new QLineEdit(&window);
        // Counts every textChanged emission, including any that the filter's own edit of the text
        // causes.
        int changes = 0;
        NameField()
        {
            // Every text change runs the site-name filter on the field. The field is the
            // connection's context object, so the connection ends when the field is destroyed.
            QObject::connect(field, &QLineEdit::textChanged, field, [this] {
                ++changes;
                Common::EnforceDomainChars(field);
            });
            // The window is shown and the field focused so that simulated key clicks and Ctrl+V
            // act on it as on a live field.
            window.show();
            field->setFocus();
        }
    };

private slots:
    // Each row gives an input and caret and the text and caret expected after filtering. Every
    // removed character left of the caret moves the caret back by one. For "bl!og" with the caret
    // at 3, the '!' at index 2 goes and the caret becomes 2. For "My Site!!" with the caret at 9,
    // the blank and both '!' go, so 9 - 3 = 6; lowering the capitals does not move the caret.
    void filterRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("clean text keeps caret") << "blog.test" << 4 << "blog.test" << 4;
        QTest::newRow("capitals lowered") << "MyBlog" << 6 << "myblog" << 6;
        QTest::newRow("bad char at end") << "blog!" << 5 << "blog" << 4;
        QTest::newRow("bad char in middle") << "bl!og" << 3 << "blog" << 2;
        QTest::newRow("several removed, caret one back") << "My Site!!" << 9 << "mysite" << 6;
        QTest::newRow("neighbouring bad chars") << "a!!b" << 4 << "ab" << 2;
        QTest::newRow("leading hyphen and trailing dot kept") << "-site." << 6 << "-site." << 6;
        QTest::newRow("accented letters removed") << "café" << 4 << "caf" << 3;
        // U+0130 does not lower to a plain ASCII letter, so it is dropped and the caret goes from
        // 8 to 7.
        QTest::newRow("dotted capital I is not ASCII") << "\u0130stanbul" << 8 << "stanbul" << 7;
        QTest::newRow("underscore and blank removed") << "a_b c" << 5 << "abc" << 3;
        QTest::newRow("caret never below zero") << "!" << 0 << "" << 0;
        QTest::newRow("digits kept") << "site2024" << 8 << "site2024" << 8;
    }

    void filterRules()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        QFETCH(int, expectedCaret);
        QString t = text;
        int c = caret;
        Common::filterDomainChars(t, c);
        QCOMPARE(t, expected);
        QCOMPARE(c, expectedCaret);
        // Running the filter on its own result changes nothing.
        const int again = c;
        QVERIFY(!Common::filterDomainChars(t, c));
        QCOMPARE(t, expected);
        QCOMPARE(c, again);
    }

    void typingIntoANameField()
    {
        NameField f;
        QTest::keyClicks(f.field, QStringLiteral("A"));
        QCOMPARE(f.field->text(), QStringLiteral("a"));
        QCOMPARE(f.field->cursorPosition(), 1);

        // The '!' is typed at the end and removed at once, so the caret stays just after the 'c'.
        QTest::keyClicks(f.field, QStringLiteral("bc!"));
        QCOMPARE(f.field->text(), QStringLiteral("abc"));
        QCOMPARE(f.field->cursorPosition(), 3);

        // Between two characters: the bad one goes, the caret stays where it was before.
        f.field->setCursorPosition(1);
        QTest::keyClicks(f.field, QStringLiteral(" "));
        QCOMPARE(f.field->text(), QStringLiteral("abc"));
        QCOMPARE(f.field->cursorPosition(), 1);
        // The 'X' is inserted at the caret (1) and lowered, which gives "axbc" with the caret at
        // 2.
        QTest::keyClicks(f.field, QStringLiteral("X"));
        QCOMPARE(f.field->text(), QStringLiteral("axbc"));
        QCOMPARE(f.field->cursorPosition(), 2);
    }

    void pastingIntoANameField()
    {
        NameField f;
        // A paste arrives as a single change, so the blank and both '!' are removed together and
        // the capitals lowered, leaving the caret at the end (6).
        QGuiApplication::clipboard()->setText(QStringLiteral("My Site!!"));
        QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.field->text(), QStringLiteral("mysite"));
        QCOMPARE(f.field->cursorPosition(), 6);
    }

    void emptyFieldIsLeftAlone()
    {
        NameField f;
        // The count is reset so that it measures only the direct call below. A zero count shows
        // the filter does not set the text of an empty field.
        f.changes = 0;
        Common::EnforceDomainChars(f.field);
        QCOMPARE(f.changes, 0);
        QCOMPARE(f.field->text(), QString());
    }

    // Builds factory controls of several kinds plus one plain button, runs the font pass, and
    // checks which controls it restyles and how.
    void fontPass()
    {
        QWidget window;
        ControlFactory f(&window);
        f.label("infSiteName", 10, 10, 100, 20, QStringLiteral("Site Name"));
        f.label("lblCreate", 10, 40, 300, 20, QStringLiteral("Create"));
        f.label("INFLower", 10, 70, 300, 20, QStringLiteral("Case"));
        f.pushButton("pbOK", 10, 100, 80, 20, QStringLiteral("OK"));
        f.bevelButton("bbBrowse", 100, 100, 70, 22, QStringLiteral("Browse"));
        f.checkBox("chkBox", 10, 130, 100, 20, QStringLiteral("Tick"));
        f.comboBox("cmbRows", 10, 160, 100, 20);
        f.textField("txtName", 10, 190, 100, 22);
        f.listBox("lstRows", 10, 220, 100, 60).defaultSize();
        // This button is not made by the factory, so the pass leaves its height of 20 alone.
        auto *plain = new QPushButton(QStringLiteral("plain"), &window); // not a control
        plain->setObjectName(QStringLiteral("pbPlain"));
        plain->setGeometry(200, 10, 80, 20);
        const QFont bevelFont = f.control("bbBrowse")->font();

        Common::AdjustWindowsUI(&window);

        auto font = [&](const char *name) { return f.control(QString::fromLatin1(name))->font(); };
        QCOMPARE(font("infSiteName").family(), Common::uiFamily());
        QVERIFY(!font("infSiteName").bold());
        QVERIFY(font("lblCreate").bold());
        QVERIFY(!font("INFLower").bold()); // the prefix is compared without regard to case
        // Push buttons take the common height but keep their y position.
        QCOMPARE(f.control("pbOK")->height(), Common::pushButtonHeight);
        QCOMPARE(f.control("pbOK")->y(), 100);
        QCOMPARE(font("pbOK").family(), Common::uiFamily());
        QCOMPARE(f.control("bbBrowse")->height(), 22);
        QCOMPARE(font("bbBrowse"), bevelFont);
        for (const char *name : { "chkBox", "cmbRows", "txtName", "lstRows" })
            QCOMPARE(font(name).family(), Common::uiFamily());
        // Sizes stay as designed.
        QCOMPARE(font("lblCreate").pixelSize(), Common::designTextSize);
        QCOMPARE(font("lstRows").pixelSize(), Common::defaultTextSize);
        QCOMPARE(plain->height(), 20);
    }

    // Where the bold stand-in font would cut a label's text, its letters move closer together;
    // labels that fit keep their spacing.
    void fontPassKeepsTextsInsideTheirLabels()
    {
        QWidget window;
        ControlFactory f(&window);
        const QString text = QStringLiteral("Use the 'Browse' button to specify a path on your "
                                            "computer to store the website export archive file.");
        QFont bold(Common::uiFamily());
        bold.setPixelSize(Common::designTextSize);
        bold.setBold(true);
        // Measures the label text at the width it would have in the bold design font. The tight
        // label is made 10 px narrower than that width and the roomy one 40 px wider.
        const int natural = QFontMetrics(bold).horizontalAdvance(text);
        f.label("lblTight", 0, 0, natural - 10, 20, text);
        f.label("lblRoomy", 0, 30, natural + 40, 20, text);
        Common::AdjustWindowsUI(&window);
        QLabel *tight = qobject_cast<QLabel *>(f.control("lblTight"));
        QLabel *roomy = qobject_cast<QLabel *>(f.control("lblRoomy"));
        QVERIFY(tight->font().letterSpacing() < 0);
        // Besides shrinking the spacing, the pass must make the text actually fit the label's
        // width.
        QVERIFY(QFontMetrics(tight->font()).horizontalAdvance(text) <= tight->width());
        QCOMPARE(roomy->font().letterSpacing(), 0.0);
    }

    void zipFileType()
    {
        FileTypes::_Initialize();
        // Initializing a second time must not add a second entry, so exactly one file type is
        // registered.
        FileTypes::_Initialize(); // made once
        QCOMPARE(FileTypes::all().size(), 1);
        const FileType &zip = FileTypes::Zip();
        QCOMPARE(zip.name, QStringLiteral("application/zip"));
        QCOMPARE(zip.extensions, QStringList { ".zip" });
        QCOMPARE(zip.macType, QStringLiteral("ZIP"));
        QVERIFY(zip.mimeType.isEmpty() && zip.macCreator.isEmpty() && zip.conformsTo.isEmpty());
        QVERIFY(zip.imported);
        QCOMPARE(zip.nameFilter(), QStringLiteral("application/zip (*.zip)"));
        // The extension match ignores case and looks only at the last suffix, so ".zip.txt" does
        // not match.
        QVERIFY(zip.matches(QStringLiteral("/tmp/Site.ZIP")));
        QVERIFY(!zip.matches(QStringLiteral("/tmp/site.zip.txt")));
    }

    void toolWindowStyle()
    {
        QWidget tool(nullptr, Qt::Tool);
        tool.setGeometry(40, 50, 300, 200);
        tool.show();
        // The test waits until the window is exposed so the style change acts on a real native
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        Win32API::IsToolbarWindow(&tool, false);
        // Changing a widget's window flags in Qt hides it, so the checks that follow confirm the
        // window is shown again at its old size.
        QCOMPARE(tool.windowType(), Qt::Window);
        QVERIFY(tool.isVisible());
        QCOMPARE(tool.size(), QSize(300, 200));

        // A window without the style keeps it as it was.
        QWidget plain;
        plain.show();
        const Qt::WindowFlags before = plain.windowFlags();
        Win32API::IsToolbarWindow(&plain, false);
        QCOMPARE(plain.windowFlags(), before);
        QVERIFY(plain.isVisible());
        // Passing true gives a plain window the tool style.
        Win32API::IsToolbarWindow(&plain, true);
        QCOMPARE(plain.windowType(), Qt::Tool);
    }

    void keyHookDoesNothing()
    {
        QLineEdit field(QStringLiteral("abc"));
        // CommandKeySupport is given a key and the field, and the field's text must come out
        // unchanged.
        Common::CommandKeySupport(QStringLiteral("x"), &field);
        QCOMPARE(field.text(), QStringLiteral("abc"));
    }
};

// QTEST_MAIN makes the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestCommon)
#include "TestCommon.moc"
