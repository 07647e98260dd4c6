// The XML output pane: the document of the last successful run as a tree (document, elements,
// attribute names with their values, texts, the document type with its identifiers), with
// expand-all and collapse-all, and copy and save of the serialised XML.
#pragma once

#include <QDockWidget>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "project/notify.h"

class QToolBar;

namespace xercesc_3_2 {
class DOMNode;
}

namespace gorva {

class COutputXmlCtrlWnd : public QTreeWidget, public document::ICallback {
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

    explicit COutputXmlCtrlWnd(QWidget* parent = nullptr);

    void OnNotify(int kind, const korvel::object& subject, const void* data) override;
    // Fills the tree from a document (the tree keeps copies of the texts only).
    void Fill(xercesc_3_2::DOMNode* document);
    void SetExpandedAll(bool expanded);

private:
    void AddNode(xercesc_3_2::DOMNode* node, QTreeWidgetItem* parent);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, Image image);

    document::ScopedListener listener_;
};

class COutputXmlWnd : public QDockWidget, public document::ICallback {
    Q_OBJECT
public:
    explicit COutputXmlWnd(QWidget* parent = nullptr);

    void OnNotify(int kind, const korvel::object& subject, const void* data) override;
    COutputXmlCtrlWnd* Tree() const { return tree_; }

    // The serialised XML of the last successful run and its encoding; empty when none.
    std::function<std::string()> xmlBytes;
    std::function<QString()> xmlEncoding;
    // Asks where to save; empty means cancelled.
    std::function<QString()> askSavePath;
    std::function<void(const QString&)> reportError;

    // Copies the XML text to the clipboard; false when there is none.
    bool CopyXml();
    // Writes the XML bytes (in the project's encoding) to a file the user chooses.
    bool SaveXml();

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    QToolBar* toolbar_;
    COutputXmlCtrlWnd* tree_;
    document::ScopedListener listener_;
};

// The icons of the tree, drawn in code (16 x 15).
QIcon XmlTreeIcon(int image);

// Decodes serialised XML bytes of one of the project's encodings into text.
QString DecodeXml(const std::string& bytes, const QString& encoding);

}  // namespace gorva
