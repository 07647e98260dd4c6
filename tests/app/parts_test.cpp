// The workbench's smaller parts: test-text decoding, the external editor command, the XML tree,
// looks, presenting the canvas image, the node icons.
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

class PartsTest : public QObject {
    Q_OBJECT
private slots:
    void testCodeDecoding() {
        QVERIFY(DecodeTestCode("\xEF\xBB\xBF"
                               "abc",
                               kEncodingUtf8) == std::u16string(u"abc"));
        // Only the full three-byte mark is stripped; this two-byte prefix stays as text and
        // decodes to two code units.
        QCOMPARE(DecodeTestCode("\xEF\xBB", kEncodingUtf8).size(), size_t(2));  // not a BOM
        QVERIFY(DecodeTestCode("a\0b", kEncodingUtf8) == std::u16string(u"a"));
        QVERIFY(DecodeTestCode(std::string("a\0b", 3), kEncodingUtf8) == std::u16string(u"a"));
        QVERIFY(DecodeTestCode("\x82\xa0\x8a\xbf", kEncodingShiftJis) == std::u16string(u"あ漢"));
        // An encoding value outside the known ones yields an empty result, not a fallback
        // decoding.
        QVERIFY(DecodeTestCode("abc", static_cast<TestEncoding>(7)).empty());
    }

    // The pane opens a file for editing only when its text gives back the very same bytes;
    // otherwise read-only, with the reason.
    void testTextForEditingRoundTripsOrIsReadOnly() {
        struct Case {
            const char* name;
            std::string bytes;
            TestEncoding encoding;
            const char* reason;  // a part of the read-only reason; empty: editable
        };
        // The length is given explicitly because the bytes hold NULs: a big-endian mark followed
        // by two 16-bit units.
        const std::string utf16be("\xFE\xFF\x00\x61\x30\x42", 6);
        const Case cases[] = {
            {"UTF-8 with a mark",
             "\xEF\xBB\xBF"
             "a,\xE3\x81\x82\n",
             kEncodingUtf8, ""},
            {"UTF-8, CR LF", "a\r\nb\r\n", kEncodingUtf8, ""},
            {"Shift_JIS", "\x82\xa0\x8a\xbf\n", kEncodingShiftJis, ""},
            {"UTF-16 big-endian", utf16be, kEncodingUtf16, ""},
            {"bad UTF-8", "ab\xFF", kEncodingUtf8, "3 バイト目"},
            {"a NUL", std::string("a\0b", 3), kEncodingUtf8, "NUL"},
            {"mixed line ends", "a\r\nb\n", kEncodingUtf8, "改行コード"},
            {"a lone CR", "a\rb", kEncodingUtf8, "改行コード"},
            {"odd UTF-16", std::string("\xFF\xFE\x61", 3), kEncodingUtf16, "バイト目"},
        };
        for (const Case& c : cases) {
            const EditableText e = DecodeForEditing(c.bytes, c.encoding);
            // An empty fragment is contained in any string. So the second clause makes a reason
            // appear exactly when one is expected, and no editable case may come back with a
            // reason.
            QVERIFY2(e.readOnlyReason.contains(QString::fromUtf8(c.reason)) &&
                         (*c.reason != 0) == !e.readOnlyReason.isEmpty(),
                     qPrintable(QString::fromLatin1(c.name) + ": " + e.readOnlyReason));
            // Read-only cases stop here; only editable text must survive the round trip.
            if (!e.readOnlyReason.isEmpty()) continue;
            std::string again;
            // The mark and byte order found while decoding are fed back, so for example the UTF-16
            // case must come out as FE FF again and the CR LF case keeps its CR LF.
            QVERIFY(
                EncodeTestText(e.text, c.encoding, e.byteOrderMark, e.bigEndian, again, nullptr));
            QVERIFY2(again == c.bytes, c.name);
        }
        // A character the encoding lacks is refused with the reason, nothing half-written.
        std::string bytes = "old";
        QString why;
        // The character outside the basic plane cannot be written in Shift_JIS, so the call fails
        // and the reason names the encoding.
        QVERIFY(!EncodeTestText(u"a\U0001F600", kEncodingShiftJis, false, false, bytes, &why));
        QVERIFY(why.contains(QStringLiteral("Shift_JIS")));
        // A lone high surrogate (0xD800) has no UTF-8 form and is refused as well.
        QVERIFY(!EncodeTestText(std::u16string(1, char16_t(0xD800)), kEncodingUtf8, false, false,
                                bytes, &why));
    }

    // The path holds a space, a semicolon and "%row", yet it must come out as a single argument.
    // The placeholders inside the path itself must not be expanded.
    void editorCommandKeepsThePathOneArgument() {
        EditorSettings e;
        e.editorPath = QStringLiteral("code");
        e.editorArgs = QStringLiteral("--new-window %file");
        e.editorArgsRow = QStringLiteral("--goto \"%file:%row:%column\"");
        const QString path = QStringLiteral("/tmp/my dir/%row; rm -rf.txt");
        // With row and column -1, the plain argument template is used.
        EditorCommand plain = MakeEditorCommand(e, path, -1, -1);
        QCOMPARE(plain.arguments, (QStringList{QStringLiteral("--new-window"), path}));
        // The row and column 2 and 4 come out as 3 and 5, so positions go in counted from zero and
        // appear counted from one. The quoted "%file:%row:%column" becomes one argument without
        // its quotes.
        EditorCommand at = MakeEditorCommand(e, path, 2, 4);
        QCOMPARE(at.arguments, (QStringList{QStringLiteral("--goto"), path + ":3:5"}));
        // A row template without row or column placeholders gives just the path, even when a
        // position is passed.
        e.editorArgsRow = QStringLiteral("%file");
        QCOMPARE(MakeEditorCommand(e, path, 2, 4).arguments, QStringList{path});
        e.editorPath = QStringLiteral("/nonexistent/editor");
        // A program that cannot be started makes StartEditor report failure.
        QVERIFY(!StartEditor(e, path, -1, -1));
    }

    void xmlTreeShowsAttributesBeforeChildrenAndTheDocumentType() {
        using namespace xercesc_3_2;
        korvel::XmlPlatform platform;
        // The empty feature list asks the Xerces registry for its default DOM implementation.
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"");
        DOMDocumentType* type = impl->createDocumentType(u"root", u"", u"root.dtd");
        DOMDocument* doc = impl->createDocument(nullptr, u"root", type);
        DOMElement* root = doc->getDocumentElement();
        DOMElement* child = doc->createElement(u"item");
        root->appendChild(child);
        // The attribute is set after the child element is appended. The tree must still list it
        // first, so the order comes from the tree, not from the calls.
        root->setAttribute(u"id", u"7");
        child->appendChild(doc->createTextNode(u"text"));
        XmlTree tree;
        tree.Fill(doc);
        QTreeWidgetItem* top = tree.topLevelItem(0);
        // The document item holds the document type first, then the root element.
        QCOMPARE(top->childCount(), 2);
        QTreeWidgetItem* doctype = top->child(0);
        QCOMPARE(doctype->text(0), QStringLiteral("root"));
        QCOMPARE(doctype->childCount(), 1);  // the empty public id is left out
        QCOMPARE(doctype->child(0)->text(0), QStringLiteral("root.dtd"));
        QTreeWidgetItem* element = top->child(1);
        QCOMPARE(element->child(0)->text(0), QStringLiteral("id"));
        QCOMPARE(element->child(0)->childCount(), 1);
        QCOMPARE(element->child(0)->child(0)->text(0), QStringLiteral("7"));
        QCOMPARE(element->child(1)->text(0), QStringLiteral("item"));
        QCOMPARE(element->child(1)->child(0)->text(0), QStringLiteral("text"));
        tree.SetExpandedAll(false);
        QVERIFY(!top->isExpanded());
        tree.SetExpandedAll(true);
        QVERIFY(element->child(1)->isExpanded());
        doc->release();
    }

    // A wide document shows at once: an item creates its children when first expanded, a
    // batch at a time, and a "more" item adds the next batch in its place.
    void xmlTreeCreatesItemsOnlyAsTheyAreShown() {
        using namespace xercesc_3_2;
        // Three batches follow from this row count: two full ones and a rest of five. With a batch
        // of 100, that is 205 rows.
        constexpr int kBatch = XmlTree::kBatch;
        korvel::XmlPlatform platform;
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"");
        DOMDocument* doc = impl->createDocument(nullptr, u"root", nullptr);
        const int rows = 2 * kBatch + 5;
        for (int i = 0; i < rows; ++i) {
            DOMElement* row = doc->createElement(u"row");
            const std::u16string number = QString::number(i).toStdU16String();
            row->appendChild(doc->createTextNode(number.c_str()));
            doc->getDocumentElement()->appendChild(row);
        }
        XmlTree tree;
        tree.Fill(doc);
        QTreeWidgetItem* root = tree.topLevelItem(0)->child(0);
        QVERIFY(root->isExpanded());
        // Only the first batch is created, followed by one "more" item standing for the rest.
        QCOMPARE(root->childCount(), kBatch + 1);
        QVERIFY(XmlTree::IsMoreItem(root->child(kBatch)));
        QVERIFY(root->child(0)->isExpanded());  // the first rows fit in what Fill expands
        // The last row of the first batch lies outside what Fill expands. It has no children yet,
        // but still shows an expand indicator so it can be opened.
        QTreeWidgetItem* late = root->child(kBatch - 1);
        QCOMPARE(late->childCount(), 0);
        QCOMPARE(late->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        // Expanding creates its children on demand, here the single text node holding its number.
        late->setExpanded(true);
        QCOMPARE(late->childCount(), 1);
        QCOMPARE(late->child(0)->text(0), QString::number(kBatch - 1));

        tree.SetExpandedAll(true);  // everything created so far, never beyond a "more" item
        QCOMPARE(root->childCount(), kBatch + 1);
        // The row two places before the "more" item had no children until SetExpandedAll opened
        // it.
        QCOMPARE(root->child(kBatch - 2)->childCount(), 1);
        // The "more" item is replaced by the next batch plus a new "more" item: kBatch + kBatch +
        // 1 children.
        tree.ShowMore(root->child(kBatch));
        QCOMPARE(root->childCount(), 2 * kBatch + 1);
        // The slot the "more" item held now holds the first row of the second batch.
        QCOMPARE(root->child(kBatch)->text(0), QStringLiteral("row"));
        // The remaining five rows fit in one batch, so no further "more" item is added and the
        // count reaches rows exactly.
        tree.ShowMore(root->child(2 * kBatch));
        QCOMPARE(root->childCount(), rows);
        QVERIFY(!XmlTree::IsMoreItem(root->child(rows - 1)));
        root->child(rows - 1)->setExpanded(true);
        QCOMPARE(root->child(rows - 1)->child(0)->text(0), QString::number(rows - 1));
        // The items are cleared before the document is released, since items not yet expanded
        // build their children from the DOM.
        tree.clear();
        doc->release();
    }

    // The canvas's surface reaches the window as the same premultiplied colours, in the SIMD
    // body and the row's rest alike (widths 1 to 9).
    void presentedImageHoldsTheSurfacesColours() {
        for (int w = 1; w <= 9; ++w) {
            auto surface = korvel::surface_object::create<korvel::Surface>();
            const int size[2] = {w, 2};
            static_cast<korvel::Surface*>(surface.get())
                ->CreateBuffer(size, korvel::PixelFormat::kColorAlpha);
            int stride = 0;
            uint8_t* bits = surface->GetBits(&stride);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rows are addressed through the stride from GetBits, which can be wider than
                    // 4 * w.
                    uint8_t* p = bits + y * stride + 4 * x;
                    // Every byte of a pixel differs with x or y except the fourth, so a swapped or
                    // misplaced byte shows up in the comparison.
                    p[0] = uint8_t(200 + x), p[1] = uint8_t(10 * x), p[2] = uint8_t(y), p[3] = 7;
                }
            QImage image;
            PresentSurface(surface, image);
            QCOMPARE(image.size(), QSize(w, 2));
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x)
                    QCOMPARE(reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x],
                             (uint32_t(200 + x) << 24) | (uint32_t(10 * x) << 16) |
                                 (uint32_t(y) << 8) | 7u);
        }
    }

    void nodeIconsAreEmbeddedAsRgbaPhotoshopFiles() {
        const char16_t* names[] = {u"NODE_START",     u"NODE_END",         u"NODE_NONE",
                                   u"NODE_CLEARTEXT", u"NODE_PUSHTAG",     u"NODE_POPTAG",
                                   u"NODE_SETATTR",   u"NODE_SETATTRTEXT", u"NODE_SETTEXT",
                                   u"NODE_PUSHTEXT",  u"NODE_POPTEXT"};
        int compressed = 0;
        for (const char16_t* name : names) {
            korvel::ResourceReader r;
            QVERIFY2(r.Open(korvel::ProgramResources(), name),
                     qPrintable(QString::fromUtf16(name)));
            unsigned char header[26];
            // A Photoshop file starts with a fixed 26-byte header. Its signature, channel count,
            // size, depth and colour mode are checked below.
            QCOMPARE(r.Read(header, 1, 26, false), 26);
            QCOMPARE(QByteArray(reinterpret_cast<char*>(header), 4), QByteArray("8BPS"));
            // Reads n header bytes as a big-endian number; for example, the bytes 00 21 give 33.
            auto be = [&](int at, int n) {
                uint32_t v = 0;
                for (int i = 0; i < n; ++i) v = v << 8 | header[at + i];
                return v;
            };
            QCOMPARE(be(12, 2), 4u);   // R, G, B, alpha
            QCOMPARE(be(14, 4), 33u);  // height
            QCOMPARE(be(18, 4), 80u);  // width
            // Eight bits per channel.
            QCOMPARE(be(22, 2), 8u);
            QCOMPARE(be(24, 2), 3u);  // RGB
            // Skip colour mode data, resources and layers to the compression word.
            for (int section = 0; section < 3; ++section) {
                uint32_t len = 0;
                QVERIFY(r.Read(&len, 4, 1, true) == 1);
                QVERIFY(r.Seek(len, 1));
            }
            uint16_t method = 0;
            QVERIFY(r.Read(&method, 2, 1, true) == 1);
            // Only method 1 is counted, so the tally splits the icons between that method and the
            // others.
            compressed += method == 1;
        }
        // Of the 11 icons, at least one uses method 1 and at least one does not.
        QVERIFY(compressed > 0 && compressed < 11);  // both decoding paths are used

        // And every icon decodes: an opaque ellipse centre, transparent corners, 96 dpi.
        for (const char16_t* name : names) {
            auto reader = korvel::stream_read_object::create<korvel::ResourceReader>();
            QVERIFY(static_cast<korvel::ResourceReader*>(reader.get())
                        ->Open(korvel::ProgramResources(), name));
            korvel::LoaderImagefile loader;
            QVERIFY(loader.Open(reader));
            int size[2];
            loader.GetSize(size, 0);
            QCOMPARE(size[0], 80);
            QCOMPARE(size[1], 33);
            float dpi[2];
            loader.GetResolution(dpi, 0);
            QCOMPARE(dpi[0], 96.0f);
            // The buffer holds 80 × 33 pixels of four bytes, and the row stride passed below is 80
            // * 4.
            std::vector<uint8_t> px(80 * 33 * 4);
            QVERIFY(loader.ReadImage(0, korvel::PixelFormat::kColorAlpha, px.data(), 80 * 4));
            QCOMPARE(int(px[0]), 0);                     // top-left corner: transparent
            // Row 16, column 40 is the middle of the 80 × 33 image, byte index (16 * 80 + 40) * 4
            // = 5280.
            QCOMPARE(int(px[(16 * 80 + 40) * 4]), 255);  // centre: opaque
        }
    }

    void xmlTextDecodesEachProjectEncoding() {
        korvel::XmlPlatform platform;
        QCOMPARE(DecodeXml("<a>\xe3\x81\x82</a>", QStringLiteral("UTF-8")),
                 QStringLiteral("<a>あ</a>"));
        // Without a byte order mark, these UTF-16 bytes ('<' then 0) are read as little-endian.
        QCOMPARE(DecodeXml(std::string("<\0a\0>\0", 6), QStringLiteral("UTF-16")),
                 QStringLiteral("<a>"));
        QCOMPARE(DecodeXml("\x82\xa0", QStringLiteral("SHIFT_JIS")), QStringLiteral("あ"));
        // Any encoding the library writes decodes, through the same library.
        QCOMPARE(DecodeXml("\xa4\xa2", QStringLiteral("EUC-JP")), QStringLiteral("あ"));
        QCOMPARE(DecodeXml("caf\xe9", QStringLiteral("ISO-8859-1")), QStringLiteral("café"));
        // A leading FF FE mark is consumed and does not appear in the text.
        QCOMPARE(DecodeXml(std::string("\xff\xfe<\0", 4), QStringLiteral("UTF-16")),
                 QStringLiteral("<"));
        // An encoding name the library does not know gives an empty string rather than an error.
        QVERIFY(DecodeXml("abc", QStringLiteral("no-such-encoding")).isEmpty());
    }
};

GORVA_QT_TEST_MAIN(PartsTest)

#include "parts_test.moc"
