// The XML output pane: the document of the last successful run as a tree (document, elements,
// attribute names with their values, texts, the document type with its identifiers), with
// expand-all and collapse-all, and copy and save of the serialised XML.
//
// The tree reads the DOM lazily: an item creates its children when it is first expanded, at
// most kBatch at a time (a "more" item, when activated, adds the next ones), so a document of a
// million elements shows at once. The DOM must therefore outlive the items: its owner releases
// it only after the tree was cleared (an announcement of no document, or a new or loaded
// project, both of which clear the tree).
#pragma once

#include <QDockWidget>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/notify.h"

class QToolBar;

namespace xercesc_3_2 {
class DOMDocument;
class DOMNode;
}  // namespace xercesc_3_2

namespace gorva {

class XmlTree : public QTreeWidget, public document::ICallback {
    Q_OBJECT
public:
    enum Image {
        kDocument,
        kElement,
        kAttrName,
        kAttrValue,
        kText,
        kDocType,
        kPublicId,
        kSystemId
    };

    // Children an item creates at a time; the items up to which Fill expands the tree.
    static constexpr int kBatch = 1000;
    static constexpr int kExpandedItems = 2000;

    explicit XmlTree(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;
    // Shows a document, expanded level by level as far as kExpandedItems items allow (a small
    // document shows whole). The document must stay alive while the tree shows it.
    void Fill(xercesc_3_2::DOMNode* document);
    // Expand-all expands what was created so far and creates the first batch of children of
    // each item it reaches; it never follows "more" items.
    void SetExpandedAll(bool expanded);
    // True for the item that adds the next batch of its parent's children when activated.
    static bool IsMoreItem(const QTreeWidgetItem* item);
    // Adds the next batch in place of a "more" item.
    void ShowMore(QTreeWidgetItem* more);

    // Shows only the nodes `shown` accepts (a node it refuses hides its content too); the
    // document itself refused, nothing. Null shows everything again. The tree keeps its shape.
    void Restrict(std::function<bool(const xercesc_3_2::DOMNode*)> shown);
    bool Restricted() const noexcept { return bool(shown_); }
    // The DOM node an item shows (an attribute's for its value item); null for other items.
    static xercesc_3_2::DOMNode* NodeOfItem(const QTreeWidgetItem* item);
    // The item of a node of the document shown, created (with its ancestors' children) when it
    // was not yet; null when the tree does not show the node.
    QTreeWidgetItem* ItemOf(const xercesc_3_2::DOMNode* node);

    // What an item's node came from, for its tooltip; empty for none (no tooltip then).
    std::function<QString(const xercesc_3_2::DOMNode*)> describeOrigin;

    // Receives the 0-based row and column of an activated "stopped here" item: the last
    // item after a run that stopped short of the end of its text.
    std::function<void(int, int)> openStop;

protected:
    bool viewportEvent(QEvent* e) override;

private:
    // Which items were open, and the scroll position, to carry over to the next document.
    struct Shape {
        struct Item {
            std::vector<int> path;
            QString text;
            bool expanded;
        };
        std::vector<Item> items;
        int scroll = 0;
    };
    Shape KeepShape() const;
    void RestoreShape(const Shape& shape);
    // Shows the document (as far as shown_ lets it) and the stop item, in `kept`'s shape.
    void Rebuild(const Shape& kept);

    // Creates an item's children (the first batch), once.
    void Populate(QTreeWidgetItem* item);
    // Adds the children of `node` to `parent` from the given attribute index and child node, at
    // most kBatch, then a "more" item when some are left.
    void AddChildren(QTreeWidgetItem* parent, xercesc_3_2::DOMNode* node, int attribute,
                     xercesc_3_2::DOMNode* child);
    QTreeWidgetItem* AddNodeItem(xercesc_3_2::DOMNode* node, QTreeWidgetItem* parent);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, Image image);

    bool greyed_ = false;                           // the document is that of a failed run
    xercesc_3_2::DOMDocument* document_ = nullptr;  // shown; owned by the run pipeline
    std::optional<document::XmlStop> stop_;
    std::function<bool(const xercesc_3_2::DOMNode*)> shown_;
    document::ScopedListener listener_;
};

class XmlDock : public QDockWidget, public document::ICallback {
    Q_OBJECT
public:
    explicit XmlDock(QWidget* parent = nullptr);

    void OnNotify(const document::Notification& n) override;
    XmlTree* Tree() const { return tree_; }
    // Copy and save are enabled exactly while the pane shows a document.
    QAction* CopyAction() const { return copy_; }
    QAction* SaveAction() const { return save_; }
    bool ShowsXml() const noexcept { return shows_; }

    // The serialisation of the document shown, in its encoding and as text; empty when the
    // serialiser refused it, and then refusal says why.
    std::function<const std::string&()> xmlBytes;
    std::function<QString()> xmlText;
    std::function<QString()> refusal;
    // Whether a new document brings a pane the user closed back (always when not set).
    std::function<bool()> showResult;
    // Asks where to save; empty means cancelled.
    std::function<QString()> askSavePath;
    // Shows an error: a message of the string table and its detail.
    std::function<void(int message, const QString& detail)> reportError;

    // Copies the XML text to the clipboard; false when the pane shows none.
    bool CopyXml();
    // Writes the XML bytes (in the project's encoding) to a file the user chooses.
    bool SaveXml();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void SetShowsXml(bool shows);
    // The bytes to copy or save; false, after saying why, when the serialiser refused them.
    bool Serialised();

    QToolBar* toolbar_;
    XmlTree* tree_;
    QAction* copy_ = nullptr;
    QAction* save_ = nullptr;
    bool shows_ = false;
    bool closedByUser_ = false;
    document::ScopedListener listener_;
};

// The icons of the tree, drawn in code (16 x 15).
QIcon XmlTreeIcon(int image);

}  // namespace gorva
