// What the workbench tests share: a scripted prompt, project and file helpers, mouse
// gestures, and the main() that runs test objects with a temporary home.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <deque>
#include <functional>
#include <xercesc/dom/DOM.hpp>

#include "../project/project_fixture.h"
#include "app/dialogs/settings_dialogs.h"
#include "app/external_editor.h"
#include "app/gorva_app.h"
#include "app/looks.h"
#include "app/main_window.h"
#include "app/panes/output_dock.h"
#include "app/panes/project_tree.h"
#include "app/panes/properties_pane.h"
#include "app/panes/xml_dock.h"
#include "app/parser_editor.h"
#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/settings_store.h"
#include "app/strings.h"
#include "app/text_decode.h"
#include "app/toolbar_customize.h"
#include "base/file_stream.h"
#include "base/resource.h"
#include "render/image_loader.h"
#include "runtime/xml_parser_process.h"
#include "tests/app/qt_test_main.h"

namespace gorva_test {

using namespace gorva;

// Answers dialogs from a script and records every message shown.
class ScriptedPrompt : public IPrompt {
public:
    std::deque<Answer> answers;
    std::deque<QString> savePaths, openPaths;
    QStringList shown;    // "caption|text"
    QStringList details;  // the detail of each message shown

    Answer Message(QWidget*, const QString& text, const QString& caption, Buttons, Icon,
                   const QString& detail) override {
        shown << caption + QLatin1Char('|') + text;
        details << detail;
        if (answers.empty()) return kAnswerCancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    int saveDialogs = 0;  // save-file dialogs asked for

    QString SaveFileName(QWidget*, const QString&, const QString&) override {
        ++saveDialogs;
        if (savePaths.empty()) return QString();
        QString p = savePaths.front();
        savePaths.pop_front();
        return p;
    }
    QString OpenFileName(QWidget*, const QString&) override {
        if (openPaths.empty()) return QString();
        QString p = openPaths.front();
        openPaths.pop_front();
        return p;
    }
};

inline QString S(int id) { return QString::fromUtf16(gorva::LoadString(id)); }

inline DocumentRef Doc() { return document::GetDocument(); }

// The identity of a tree item (group or parser).
inline document::ItemId Id(const korvel::object& item) {
    return document::ItemRef(item)->Identity();
}

// The project file's bytes as they stand.
inline QByteArray ProjectFileBytes() {
    const std::vector<unsigned char> bytes = ProjectBytes(*Doc());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A left-button drag on `w`: press at `from`, four moves on the way, release at `to`.
inline void DragOn(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// A right-click on a canvas viewport at `at`, then "ノードの追加" and its `index`-th command,
// chosen by keys.
inline void AddNodeFromContextMenu(QWidget* viewport, QPoint at, int index) {
    QTimer::singleShot(0, [index] {
        QWidget* menu = QApplication::activePopupWidget();
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Right);
        QWidget* nodes = QApplication::activePopupWidget();
        QVERIFY(nodes && nodes != menu);
        for (int i = 0; i < index; ++i) QTest::keyClick(nodes, Qt::Key_Down);
        QTest::keyClick(nodes, Qt::Key_Return);
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &request);
}

// A fresh project in the process-wide document with a start parser "Main".
inline ParserDocRef FreshProject() {
    DocumentRef doc = Doc();
    doc->New();
    ParserDocRef main = NewParser(doc->GetRoot(), u"Main");
    doc->SetStartParser(main, nullptr);
    return main;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A project whose start parser runs one node with the given command and name (the tag or
// the attribute name).
inline ParserDocRef OneCommandProject(int32_t command, std::u16string_view name,
                                      std::u16string_view value = u"v") {
    ParserDocRef main = FreshProject();
    ParserNodeRef node = AddNode(main, command);
    NodeProperty p = node->GetProperty();
    p.attrName = name;
    p.attrValue = value;
    p.tagName = name;
    node->SetProperty(p, nullptr);
    Connect(NodeOf(main, 0), node);
    Connect(node, NodeOf(main, 1));
    return main;
}

inline void SetEncoding(const std::u16string& encoding, const std::u16string& tag = u"root") {
    auto settings = Doc()->GetSettings();
    settings.encoding = encoding;
    settings.documentTag = tag;
    Doc()->SetSettings(settings);
}

inline QStringList Lines(OutputList* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Every item text of a tree, depth first, indented two spaces a level; created items only.
inline QStringList TreeTexts(QTreeWidget* tree) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return out;
}

}  // namespace gorva_test
