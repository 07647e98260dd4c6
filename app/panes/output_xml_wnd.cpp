/*
 * Shows an XML result as a tree and lets it be copied or saved. The tree listens to document
 * notifications, and when one carries a DOM document it clears and rebuilds itself by walking the
 * DOM recursively. Each document, element, attribute, text and document-type node becomes an item,
 * tagged with its image index and drawn with an icon painted on the fly. The dock puts a toolbar
 * above the tree. Copy and save take the raw bytes and the encoding name from callbacks set by the
 * owner; copy decodes them for the clipboard, and save writes them unchanged.
 */
#include "app/panes/output_xml_wnd.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QStringDecoder>
#include <QToolBar>
#include <QVBoxLayout>
#include <xercesc/dom/DOM.hpp>

#include "app/commands.h"
#include "app/panes/output_wnd.h"
#include "app/strings.h"
#include "app/text_decode.h"
#include "base/file_stream.h"

namespace gorva {

using namespace xercesc_3_2;

namespace {

// XMLCh holds UTF-16 code units, so the buffer is read as char16_t; a null pointer gives a null
// QString.
QString Str(const XMLCh* s) {
    return s ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s)) : QString();
}

}  // namespace

QIcon XmlTreeIcon(int image) {
    // Small, distinct glyphs: a page for the document, a tag for elements, "a=" and "v" for
    // attributes, "T" for text, "!" for the document type, "P" and "S" for its identifiers.
    static const struct {
        QColor fill;
        const char* label;
    } kLook[] = {
        {QColor(90, 120, 200), "D"}, {QColor(60, 150, 80), "<>"},  {QColor(200, 120, 40), "a"},
        {QColor(230, 170, 60), "v"}, {QColor(120, 120, 120), "T"}, {QColor(150, 80, 160), "!"},
        {QColor(110, 90, 180), "P"}, {QColor(110, 90, 180), "S"},
    };
    // The rounded rectangle sits at a half-pixel offset so its 1-pixel outline falls on whole
    // pixels inside the 16×15 pixmap.
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // An index outside 0..7 falls back to entry 0, so image 9 draws the document glyph.
    const auto& look = kLook[image < 0 || image > 7 ? 0 : image];
    p.setBrush(look.fill);
    p.setPen(look.fill.darker(140));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 14), 3, 3);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, QString::fromLatin1(look.label));
    return QIcon(pm);
}

// Names are compared case-insensitively: "shift_jis" goes through DecodeTestCode, and "utf-16"
// uses the UTF-16 decoder. Any other name, including "UTF-16LE", decodes as UTF-8.
QString DecodeXml(const std::string& bytes, const QString& encoding) {
    if (encoding.compare(QLatin1String("SHIFT_JIS"), Qt::CaseInsensitive) == 0)
        return QString::fromStdU16String(DecodeTestCode(bytes, kEncodingShiftJis));
    QStringDecoder decoder(encoding.compare(QLatin1String("UTF-16"), Qt::CaseInsensitive) == 0
                               ? QStringDecoder::Utf16
                               : QStringDecoder::Utf8);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// ---- tree

COutputXmlCtrlWnd::COutputXmlCtrlWnd(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("xmlTree"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    listener_ = document::ScopedListener(this);
}

void COutputXmlCtrlWnd::OnNotify(int kind, const korvel::object&, const void* data) {
    DOMDocument* doc = nullptr;
    // ReadXml rejects other notification kinds. A notification with a null document still clears
    // the tree, leaving it empty.
    if (!document::ReadXml(kind, data, doc)) return;
    clear();
    if (doc) Fill(doc);
}

QTreeWidgetItem* COutputXmlCtrlWnd::AddItem(QTreeWidgetItem* parent, const QString& text,
                                            Image image) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, XmlTreeIcon(image));
    // The image index is kept in the user role beside the icon.
    item->setData(0, Qt::UserRole, static_cast<int>(image));
    item->setExpanded(true);
    return item;
}

void COutputXmlCtrlWnd::Fill(DOMNode* document) {
    // Repaints are held off while the whole tree is built, then the tree is expanded and shown
    // once.
    setUpdatesEnabled(false);
    AddNode(document, nullptr);
    expandAll();
    setUpdatesEnabled(true);
}

void COutputXmlCtrlWnd::AddNode(DOMNode* node, QTreeWidgetItem* parent) {
    switch (node->getNodeType()) {
        case DOMNode::DOCUMENT_NODE: {
            QTreeWidgetItem* item = AddItem(parent, Str(node->getNodeName()), kDocument);
            for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) AddNode(c, item);
            break;
        }
        case DOMNode::ELEMENT_NODE: {
            QTreeWidgetItem* item = AddItem(parent, Str(node->getNodeName()), kElement);
            if (DOMNamedNodeMap* attrs = node->getAttributes())
                for (XMLSize_t i = 0; i < attrs->getLength(); ++i) AddNode(attrs->item(i), item);
            for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) AddNode(c, item);
            break;
        }
        case DOMNode::ATTRIBUTE_NODE: {
            QTreeWidgetItem* item = AddItem(parent, Str(node->getNodeName()), kAttrName);
            // The attribute's value becomes the only child of its name item.
            AddItem(item, Str(node->getNodeValue()), kAttrValue);
            break;
        }
        case DOMNode::TEXT_NODE:
            AddItem(parent, Str(node->getNodeValue()), kText);
            break;
        case DOMNode::DOCUMENT_TYPE_NODE: {
            // The node type was checked above, so the cast matches the node.
            auto* type = static_cast<DOMDocumentType*>(node);
            QTreeWidgetItem* item = AddItem(parent, Str(type->getName()), kDocType);
            const QString pub = Str(type->getPublicId()), sys = Str(type->getSystemId());
            // Identifiers that are empty are left out rather than shown as blank items.
            if (!pub.isEmpty()) AddItem(item, pub, kPublicId);
            if (!sys.isEmpty()) AddItem(item, sys, kSystemId);
            break;
        }
        default:
            break;  // comments, CDATA, processing instructions and entities are not shown
    }
}

void COutputXmlCtrlWnd::SetExpandedAll(bool expanded) {
    if (expanded)
        expandAll();
    else
        collapseAll();
}

// ---- pane

COutputXmlWnd::COutputXmlWnd(QWidget* parent) : QDockWidget(Str(kStrXmlOutputCaption), parent) {
    setObjectName(QStringLiteral("xmlPane"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    toolbar_ = new QToolBar(body);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    tree_ = new COutputXmlCtrlWnd(body);
    // Each toolbar action carries its command id and tooltip, and runs fn when triggered.
    auto add = [this](int id, const QString& tip, QStyle::StandardPixmap icon, auto fn) {
        QAction* a = toolbar_->addAction(style()->standardIcon(icon), tip);
        a->setData(id);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, fn);
    };
    add(ID_XML_EXPAND_ALL, QStringLiteral("すべて展開"), QStyle::SP_ArrowDown,
        [this] { tree_->SetExpandedAll(true); });
    add(ID_XML_COLLAPSE_ALL, QStringLiteral("すべて折りたたむ"), QStyle::SP_ArrowUp,
        [this] { tree_->SetExpandedAll(false); });
    toolbar_->addSeparator();
    add(ID_XML_COPY, QStringLiteral("XMLをコピー"), QStyle::SP_FileDialogContentsView,
        [this] { CopyXml(); });
    add(ID_XML_SAVE, QStringLiteral("XMLを保存..."), QStyle::SP_DialogSaveButton,
        [this] { SaveXml(); });
    layout->addWidget(toolbar_);
    layout->addWidget(tree_);
    setWidget(body);
    setFocusProxy(tree_);
    listener_ = document::ScopedListener(this);
}

void COutputXmlWnd::OnNotify(int kind, const korvel::object&, const void*) {
    // Only XML notifications bring the pane forward; the tree refills itself from the same
    // notification.
    if (kind != document::kNotifyXml) return;
    show();
    raise();
}

void COutputXmlWnd::focusInEvent(QFocusEvent*) { tree_->setFocus(); }

bool COutputXmlWnd::CopyXml() {
    // Without a bytes callback, or with no bytes, nothing is copied and the result is false.
    const std::string bytes = xmlBytes ? xmlBytes() : std::string();
    if (bytes.empty()) return false;
    // Without an encoding callback the name is empty, so the bytes decode as UTF-8.
    QApplication::clipboard()->setText(DecodeXml(bytes, xmlEncoding ? xmlEncoding() : QString()));
    return true;
}

bool COutputXmlWnd::SaveXml() {
    const std::string bytes = xmlBytes ? xmlBytes() : std::string();
    // A missing path callback or a cancelled choice (empty path) writes nothing and returns false.
    if (bytes.empty() || !askSavePath) return false;
    const QString path = askSavePath();
    if (path.isEmpty()) return false;
    korvel::AtomicFileWriter w;
    const std::u16string target = path.toStdU16String();
    // The bytes are written as they are, with no re-encoding. The first step that fails stops the
    // save, reports the path once and returns false.
    if (!w.Open(target.c_str()) ||
        !w.Write(bytes.data(), 1, static_cast<int>(bytes.size()), false) || !w.Commit()) {
        if (reportError) reportError(path);
        return false;
    }
    return true;
}

}  // namespace gorva
