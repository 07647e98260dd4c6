// The settings sheets and the standard dialogs.
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

// Qt test object whose slots drive the dialogs through prompt_, a ScriptedPrompt kept for the
// whole object: its shown list records each message a dialog raised, and openPaths supplies what a
// browse returns, so state left by one slot is seen by the next.
class DialogTest : public QObject {
    Q_OBJECT
    ScriptedPrompt prompt_;

    // The shown text of the sheet's combo found by the object name "ctl1004"; the encoding tests
    // compare it with the entry the sheet chose.
    static QString Combo(QWidget* page) {
        return page->findChild<QComboBox*>(QStringLiteral("ctl1004"))->currentText();
    }

private slots:
    // Qt's standard buttons speak the workbench's language.
    void standardButtonsAreJapanese() {
        // Translations go in before the box is built, so its buttons take translated texts; Yes is
        // checked only for not containing the English word.
        QVERIFY(InstallQtTranslations(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No |
                             QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QVERIFY(!box.button(QDialogButtonBox::Yes)->text().contains(QLatin1String("Yes")));
    }

    // In every look a disabled menu item or button reads as greyed: its text stands clearly
    // closer to its background than the enabled text does.
    void rendererTakesTheScreensResolution() {
        // The returned resolution must match the primary screen's logical DPI and be what korvel
        // reports afterwards.
        const float dpi = ApplyScreenResolution();
        QCOMPARE(dpi, float(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
        QCOMPARE(korvel::ScreenResolution(), dpi);
    }

    void disabledTextIsGreyedInEveryLook() {
        // Weighted luminance of a colour, 0.3 red, 0.59 green, 0.11 blue; pure white gives 255.
        auto lum = [](const QColor& c) {
            return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue();
        };
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
            {QPalette::Text, QPalette::Base},
            {QPalette::WindowText, QPalette::Window},
            {QPalette::ButtonText, QPalette::Button}};
        for (int id = ID_LOOK_FIRST; id <= ID_LOOK_LAST; ++id) {
            ApplyLook(id);
            const QPalette p = QApplication::palette();
            for (auto [text, ground] : roles) {
                const double bg = lum(p.color(QPalette::Active, ground));
                const double enabled = std::abs(lum(p.color(QPalette::Active, text)) - bg);
                const double disabled = std::abs(lum(p.color(QPalette::Disabled, text)) - bg);
                // The disabled contrast must lie strictly between 20% and 60% of the enabled one:
                // on a background of 255 with enabled text at 0, disabled text must have a
                // luminance between 102 and 204.
                QVERIFY2(disabled < 0.6 * enabled && disabled > 0.2 * enabled,
                         qPrintable(QStringLiteral("look %1 role %2").arg(id).arg(int(text))));
            }
        }
        ApplyLook(215);
    }

    void projectSheetRefusesAnEmptyTagAndStaysOpen() {
        document::DocumentSettings s = document::DefaultSettings();
        ProjectSettingsDialog dlg(&prompt_, s);
        auto* tag = dlg.Page()->findChild<QLineEdit*>(QStringLiteral("ctl1007"));
        tag->setText(QString());
        // With the tag empty, accept leaves the result Rejected and raises the product name and
        // the empty-tag message; the same dialog is then fixed and accepted.
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrDocumentTagEmpty));
        tag->setText(QStringLiteral("doc"));
        // The system id field is edited too, so Values is checked for both fields after the second
        // accept.
        dlg.findChild<QLineEdit*>(QStringLiteral("ctl1006"))->setText(QStringLiteral("d.dtd"));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.Values().documentTag == std::u16string(u"doc"));
        QVERIFY(dlg.Values().systemId == std::u16string(u"d.dtd"));
    }

    void projectSheetMatchesTheEncodingCaseInsensitively() {
        document::DocumentSettings s = document::DefaultSettings();
        s.encoding = u"utf-16";
        // The stored "utf-16" selects the "UTF-16" entry, and Values returns the entry's spelling
        // rather than the stored one.
        ProjectSettingsDialog lower(&prompt_, s);
        QCOMPARE(Combo(lower.Page()), QStringLiteral("UTF-16"));
        QVERIFY(lower.Values().encoding == std::u16string(u"UTF-16"));
        s.encoding = u"EUC-JP";
        ProjectSettingsDialog other(&prompt_, s);
        QCOMPARE(Combo(other.Page()), QStringLiteral("EUC-JP"));
        QVERIFY(other.Values().encoding == std::u16string(u"EUC-JP"));
        // A new project stores no encoding and writes UTF-8: the box says so, and gives the
        // empty setting back unless another is chosen.
        s.encoding.clear();
        ProjectSettingsDialog fresh(&prompt_, s);
        QCOMPARE(Combo(fresh.Page()), QStringLiteral("UTF-8"));
        QVERIFY(fresh.Values().encoding.empty());
    }

    void okAndCancelOnTheFrameSheets() {
        QTemporaryDir dir;
        MainWindow frame(&prompt_, dir.path());
        // The project is made fresh after the frame exists, so it starts unmodified and a later
        // modified flag can only come from the sheet.
        FreshProject();
        QVERIFY(!Doc()->IsModified());
        auto answer = [](bool ok) {
            // Execute blocks in the dialog's modal loop, so the answer is queued before the call
            // and runs inside that loop: it writes "edited" into field ctl1001 when the dialog has
            // one, then accepts or rejects.
            QTimer::singleShot(0, [ok] {
                auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                auto* path = dlg->findChild<QLineEdit*>(QStringLiteral("ctl1001"));
                if (path) path->setText(QStringLiteral("edited"));
                ok ? dlg->accept() : dlg->reject();
            });
        };
        answer(false);
        frame.Execute(ID_PROJECT_SETTINGS);
        QVERIFY(!Doc()->IsModified());
        answer(true);  // OK, even with only the DOCTYPE name edited, marks the project modified
        frame.Execute(ID_PROJECT_SETTINGS);
        QVERIFY(Doc()->IsModified());
        QVERIFY(Doc()->GetSettings().doctypeName == std::u16string(u"edited"));

        const EditorSettings before = frame.Editor();
        answer(false);
        frame.Execute(ID_SETTINGS);
        // Cancel keeps the editor settings equal to the earlier copy even though the path field
        // was edited.
        QVERIFY(frame.Editor() == before);
        answer(true);
        frame.Execute(ID_SETTINGS);
        QCOMPARE(frame.Editor().editorPath, QStringLiteral("edited"));
    }

    void browseReplacesThePathOnlyWhenConfirmed() {
        EditorSettings e;
        e.editorPath = QStringLiteral("old");
        SettingsDialog dlg(&prompt_, e);
        // No open paths are queued yet, so the browse is cancelled and the path stays; the next
        // browse takes the one queued path.
        dlg.Page()->Browse();  // cancelled
        QCOMPARE(dlg.Values().editorPath, QStringLiteral("old"));
        prompt_.openPaths = {QStringLiteral("/usr/bin/editor")};
        dlg.Page()->Browse();
        QCOMPARE(dlg.Values().editorPath, QStringLiteral("/usr/bin/editor"));
    }
};

GORVA_QT_TEST_MAIN(DialogTest)

#include "dialogs_test.moc"
