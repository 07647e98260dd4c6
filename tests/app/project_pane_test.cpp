// The project pane: the drop rule as a table, then the tree driven by real mouse and keys.
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

// The project pane: the drop rule as a table, then the tree driven by real mouse and keys.
class ProjectPaneTest : public QObject {
    Q_OBJECT
    ScriptedPrompt prompt_;

    static QByteArray Bytes() { return ProjectFileBytes(); }
    static bool Shows(QTreeWidgetItem* entry, TreeImage image) {
        return entry && entry->icon(0).cacheKey() == TreeIcon(image).cacheKey();
    }

private slots:
    void init() {
        prompt_ = ScriptedPrompt();
        Doc()->New();
    }

    void dropRuleKeepsTheTreeATree() {
        // root { G1 { G2 { P3 } }, P1, P2 }
        treedata::TreeNodeRef root = Doc()->GetRoot();
        treedata::TreeNodeRef g1 = NewFolder(root, u"G1");
        treedata::TreeNodeRef g2 = NewFolder(g1, u"G2");
        treedata::TreeNodeRef p3 = NewParser(g2, u"P3");
        treedata::TreeNodeRef p1 = NewParser(root, u"P1");
        treedata::TreeNodeRef p2 = NewParser(root, u"P2");
        using P = DropPosition;
        const struct {
            const char* what;
            treedata::TreeNodeRef dragged, target;
            DropPosition position;
            treedata::TreeNodeRef parent;  // empty: refused
            int index;
        } cases[] = {
            {"into its own subgroup", g1, g2, P::kInto, {}, 0},
            {"onto itself", g1, g1, P::kBefore, {}, 0},
            {"the root", root, p1, P::kAfter, {}, 0},
            {"beside the root", p1, root, P::kBefore, {}, 0},
            {"nowhere", p1, p2, P::kNone, {}, 0},
            {"into a parser", p1, p2, P::kInto, {}, 0},
            {"into the root", p3, root, P::kInto, root, 3},
            {"before a parser", p2, p1, P::kBefore, root, 1},
            {"after a parser", p1, p2, P::kAfter, root, 3},
            {"into a group", p1, g2, P::kInto, g2, 1},
            {"before a group", p3, g1, P::kBefore, root, 0},
            {"after a nested group", p1, g2, P::kAfter, g1, 1},
        };
        for (const auto& c : cases) {
            const DropPlan plan = PlanDrop(root, c.target, c.dragged, c.position);
            QVERIFY2(plan.accepted == bool(c.parent), c.what);
            if (c.parent) {
                QVERIFY2(plan.parent.same(c.parent), c.what);
                QVERIFY2(plan.index == c.index, c.what);
            }
        }
    }

    void treeActionsWithMouseAndKeysUndoToTheBytes() {
        ParserDocRef main = FreshProject();
        ProjectTreePane pane(&prompt_);
        pane.resize(300, 500);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        ProjectTree* tree = pane.Tree();
        tree->setFocus();
        QList<QByteArray> states{Bytes()};
        auto step = [&] {
            QVERIFY(Bytes() != states.last());
            states.append(Bytes());
        };
        auto entry = [&](const korvel::object& item) { return FindEntry(*tree, Id(item)); };
        auto centre = [&](QTreeWidgetItem* e) { return tree->visualItemRect(e).center(); };
        // The open label editor (closed ones linger a moment before they are deleted).
        auto labelEditor = [&]() -> QLineEdit* {
            for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible()) return e;
            return nullptr;
        };
        auto typeName = [&](const QString& name) {
            QLineEdit* editor = labelEditor();
            QVERIFY(editor && tree->EditingLabel());
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
            // The editor commits a moment later (an empty name then asks again).
            if (!name.isEmpty()) QTRY_VERIFY(!tree->EditingLabel());
        };

        // A group under the (collapsed) root: the root opens and "新しいグループ" is being renamed.
        document::ItemRef(Doc()->GetRoot())->expanded = 0;
        tree->setCurrentItem(tree->topLevelItem(0));
        pane.ToolBar()->actions().at(0)->trigger();
        QVERIFY(tree->EditingLabel());
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("新しいグループ"));
        QCOMPARE(int(document::ItemRef(Doc()->GetRoot())->expanded), 1);
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        step();
        typeName(QStringLiteral("Lexers"));
        step();
        treedata::TreeNodeRef group = Doc()->GetRoot()->GetChild(1);
        QCOMPARE(FolderItemRef(group)->GetName(), std::u16string(u"Lexers"));

        // An empty name is refused with a message; the old name stays and editing starts again.
        QTest::keyClick(tree, Qt::Key_F2);
        typeName(QString());
        QTRY_COMPARE(prompt_.shown.size(), 1);
        QCOMPARE(prompt_.shown.last(), S(kStrProductName) + '|' + S(kStrEnterName));
        QTRY_VERIFY(tree->EditingLabel());
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!tree->EditingLabel());
        QCOMPARE(FolderItemRef(group)->GetName(), std::u16string(u"Lexers"));
        QCOMPARE(Bytes(), states.last());

        // A parser in the group, made the start parser: the two pictures swap.
        tree->setFocus();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(entry(group)));
        pane.ToolBar()->actions().at(1)->trigger();
        step();
        typeName(QStringLiteral("Number"));
        step();
        ParserDocRef number = group->GetChild(0);
        QVERIFY(Shows(entry(number), kImageParser) && Shows(entry(main), kImageStartParser));
        QVERIFY(tree->CanExecute(ID_SET_START_PARSER));
        tree->Execute(ID_SET_START_PARSER);
        step();
        QVERIFY(Shows(entry(number), kImageStartParser) && Shows(entry(main), kImageParser));
        QVERIFY(!tree->CanExecute(ID_SET_START_PARSER));

        // Parsers call each other by name: another parser's name is refused as an empty one
        // is, with a message, and the old name stays.
        const int shownBefore = int(prompt_.shown.size());
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F2);
        QVERIFY(labelEditor());
        QTest::keyClick(labelEditor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(labelEditor(), QStringLiteral("Main"));
        QTest::keyClick(labelEditor(), Qt::Key_Return);
        QTRY_COMPARE(int(prompt_.shown.size()), shownBefore + 1);
        QCOMPARE(prompt_.shown.last(), S(kStrProductName) + '|' + S(kStrParserNameTaken));
        QTRY_VERIFY(tree->EditingLabel());
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!tree->EditingLabel());
        QCOMPARE(number->GetName(), std::u16string(u"Number"));
        // With a parser selected, a new parser goes beside it, under a name no parser has.
        QVERIFY(tree->CanExecute(ID_NEW_PARSER));
        pane.ToolBar()->actions().at(1)->trigger();
        QVERIFY(tree->EditingLabel());
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!tree->EditingLabel());
        QCOMPARE(group->GetChildCount(), 2);
        QCOMPARE(ParserDocRef(group->GetChild(1))->GetName(), std::u16string(u"新しいパーサー"));
        QVERIFY(Doc()->Undo());
        document::Post(*Doc(), document::NotifyKind::kUndo);
        QCOMPARE(group->GetChildCount(), 1);
        tree->setFocus();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(entry(number)));

        // Copy and paste of the start parser into the root: the copy is not the start parser.
        QVERIFY(tree->OnCommand(ID_EDIT_COPY));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(tree->topLevelItem(0)));
        QVERIFY(tree->OnCommand(ID_EDIT_PASTE));
        step();
        QTest::keyClick(labelEditor(),
                        Qt::Key_Escape);  // keep its name
        ParserDocRef copy = Doc()->GetRoot()->GetChild(2);
        QVERIFY(copy && !copy->IsStart() && copy->GetName() == u"Number");
        QVERIFY(Doc()->GetStartParser().same(number));

        // Drags: the top 5 px of "Main" puts the copy before it; a group never goes into itself.
        tree->setFocus();
        auto drag = [&](QTreeWidgetItem* from, QPoint to, QCursor* during = nullptr) {
            const QPoint start = centre(from);
            QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, start);
            QTest::mouseMove(tree->viewport(), start + QPoint(0, 12));
            QTest::mouseMove(tree->viewport(), to);
            if (during) *during = tree->viewport()->cursor();
            QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
        };
        const QRect mainRect = tree->visualItemRect(entry(main));
        drag(entry(copy), QPoint(mainRect.center().x(), mainRect.top() + 2));
        step();
        treedata::TreeNodeRef copyNode = copy;
        QCOMPARE(Doc()->GetRoot()->IndexOfChild(copyNode), 0);
        QCOMPARE(tree->currentItem(), entry(copy));

        {
            FolderItemRef inner = FolderItemRef::create<FolderItem>();
            inner->SetName(u"Inner", nullptr);
            treedata::TreeNodeRef asTree = inner;
            group->InsertChild(asTree, 1, Doc()->BeginUndo());
            document::Post(*Doc(), document::NotifyKind::kItemAdded, inner);
        }
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        step();
        QCursor refused;
        drag(entry(group), centre(entry(group->GetChild(1))), &refused);
        QCOMPARE(refused.pixmap().cacheKey(),
                 DragCursor(DropPosition::kInto, false).pixmap().cacheKey());
        QCOMPARE(Bytes(), states.last());

        // Delete by key.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(entry(copy)));
        QTest::keyClick(tree, Qt::Key_Delete);
        step();
        QVERIFY(!entry(copy));

        // Every step undone gives back the bytes before it; redone, the bytes after it.
        for (int i = states.size() - 2; i >= 0; --i) {
            QVERIFY(Doc()->Undo());
            document::Post(*Doc(), document::NotifyKind::kUndo);
            QCOMPARE(Bytes(), states[i]);
        }
        QVERIFY(Shows(entry(main), kImageStartParser));
        for (int i = 1; i < states.size(); ++i) {
            QVERIFY(Doc()->Redo());
            document::Post(*Doc(), document::NotifyKind::kRedo);
            QCOMPARE(Bytes(), states[i]);
        }
        QVERIFY(Shows(entry(number), kImageStartParser));
    }

    void damagedClipboardDataChangesNothing() {
        FreshProject();
        ProjectTreePane pane(&prompt_);
        auto* data = new QMimeData;
        data->setData(QLatin1String(document::kFolderClipboardFormat), QByteArray("\x05\0\0", 3));
        QApplication::clipboard()->setMimeData(data);
        pane.Tree()->setCurrentItem(pane.Tree()->topLevelItem(0));
        const QByteArray before = Bytes();
        QVERIFY(pane.Tree()->Execute(ID_EDIT_PASTE));
        QCOMPARE(prompt_.shown, QStringList{S(kStrProductName) + '|' + S(kStrClipboardLoadFailed)});
        QCOMPARE(Bytes(), before);
        QVERIFY(!Doc()->CanUndo());
    }
};

GORVA_QT_TEST_MAIN(ProjectPaneTest)

#include "project_pane_test.moc"
