#include "project/samples.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "base/kstring.h"
#include "runtime/xml_writer.h"

namespace document {

namespace xml = xercesc_3_2;
namespace fs = std::filesystem;

std::string SampleFolderOf(const std::string& projectPath) {
    const fs::path p(projectPath);
    fs::path folder = p;
    folder.replace_extension(".samples");
    return folder.string();
}

bool FindSamples(const std::string& dir, std::vector<Sample>& samples, std::string& error) {
    samples.clear();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    for (const fs::directory_entry& e : it) {
        const fs::path& p = e.path();
        if (p.extension() != ".txt" || !e.is_regular_file(ec)) continue;
        Sample s;
        s.name = p.filename().string();
        s.textPath = p.string();
        s.xmlPath = fs::path(p).replace_extension(".xml").string();
        s.hasExpected = fs::is_regular_file(s.xmlPath, ec);
        samples.push_back(std::move(s));
    }
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return true;
}

namespace {

using korvel::string;

string Str(const XMLCh* s) { return s ? string(s) : string(); }

// A value as the message shows it: quoted, line breaks and tabs escaped, long ones cut (never
// inside a surrogate pair).
std::string Quote(std::u16string_view s) {
    constexpr size_t kShown = 60;
    size_t shown = std::min(s.size(), kShown);
    if (shown < s.size() && shown > 0 && korvel::IsHighSurrogate(s[shown - 1])) --shown;
    string out;
    for (char16_t c : s.substr(0, shown)) {
        switch (c) {
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                out += c;
        }
    }
    return "'" + korvel::ToUtf8(out) + (shown < s.size() ? "…'" : "'");
}
constexpr const char* kNothing = "nothing";

// The children that matter to a comparison: elements, and text runs (adjacent text and CDATA
// nodes joined). Comments and processing instructions are left out; a run writes none.
struct Child {
    const xml::DOMElement* element = nullptr;  // null for a text run
    string text;
};

std::vector<Child> ChildrenOf(const xml::DOMNode* n) {
    std::vector<Child> out;
    for (const xml::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
        const auto type = c->getNodeType();
        if (type == xml::DOMNode::ELEMENT_NODE) {
            out.push_back({static_cast<const xml::DOMElement*>(c), {}});
        } else if (type == xml::DOMNode::TEXT_NODE || type == xml::DOMNode::CDATA_SECTION_NODE) {
            if (out.empty() || out.back().element) out.push_back({});
            out.back().text += Str(c->getNodeValue());
        }
    }
    return out;
}

std::string Describe(const Child& c) {
    return c.element ? Quote(u"<" + Str(c.element->getTagName()) + u">") : Quote(c.text);
}

// The path step of children[i]: "name", with "[k]" when either list has several of its name
// (elements), "text()" with "[k]" likewise (text runs).
std::string StepOf(const std::vector<Child>& children, size_t i, const std::vector<Child>& other) {
    const Child& c = children[i];
    const string name = c.element ? Str(c.element->getTagName()) : string();
    auto same = [&](const Child& d) {
        return c.element ? d.element && Str(d.element->getTagName()) == name : !d.element;
    };
    size_t index = 0;
    for (size_t j = 0; j <= i; ++j) index += same(children[j]);
    const size_t many = std::max(std::count_if(children.begin(), children.end(), same),
                                 std::count_if(other.begin(), other.end(), same));
    std::string step = c.element ? korvel::ToUtf8(name) : "text()";
    if (many > 1) step += "[" + std::to_string(index) + "]";
    return step;
}

std::map<string, string> AttributesOf(const xml::DOMElement* e) {
    std::map<string, string> out;
    const xml::DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i)
        out[Str(attrs->item(i)->getNodeName())] = Str(attrs->item(i)->getNodeValue());
    return out;
}

bool Differ(XmlDifference& d, std::string path, std::string expected, std::string actual) {
    d.same = false;
    d.path = std::move(path);
    d.expected = std::move(expected);
    d.actual = std::move(actual);
    d.message = d.path + ": " + d.expected + " ≠ " + d.actual;
    return true;
}

// Walks two elements of the same name in step; true (with `d` filled) at the first difference.
bool CompareElements(const xml::DOMElement* x, const xml::DOMElement* y, const std::string& path,
                     XmlDifference& d) {
    const auto ax = AttributesOf(x), ay = AttributesOf(y);
    auto ix = ax.begin(), iy = ay.begin();
    while (ix != ax.end() || iy != ay.end()) {
        if (iy == ay.end() || (ix != ax.end() && ix->first < iy->first))
            return Differ(d, path + "/@" + korvel::ToUtf8(ix->first), Quote(ix->second), kNothing);
        if (ix == ax.end() || iy->first < ix->first)
            return Differ(d, path + "/@" + korvel::ToUtf8(iy->first), kNothing, Quote(iy->second));
        if (ix->second != iy->second)
            return Differ(d, path + "/@" + korvel::ToUtf8(ix->first), Quote(ix->second),
                          Quote(iy->second));
        ++ix;
        ++iy;
    }
    const std::vector<Child> cx = ChildrenOf(x), cy = ChildrenOf(y);
    // An element holding text alone (or nothing) is compared by its value, named by its path.
    auto textOnly = [](const std::vector<Child>& c) {
        return c.size() <= 1 && (c.empty() || !c[0].element);
    };
    if (textOnly(cx) && textOnly(cy)) {
        const string tx = cx.empty() ? string() : cx[0].text,
                     ty = cy.empty() ? string() : cy[0].text;
        return tx != ty && Differ(d, path, Quote(tx), Quote(ty));
    }
    for (size_t i = 0; i < std::max(cx.size(), cy.size()); ++i) {
        if (i >= cy.size())
            return Differ(d, path + "/" + StepOf(cx, i, cy), Describe(cx[i]), kNothing);
        if (i >= cx.size())
            return Differ(d, path + "/" + StepOf(cy, i, cx), kNothing, Describe(cy[i]));
        const Child &a = cx[i], &b = cy[i];
        const std::string step = path + "/" + StepOf(cx, i, cy);
        const bool sameKind = (a.element != nullptr) == (b.element != nullptr);
        if (!sameKind) return Differ(d, step, Describe(a), Describe(b));
        if (!a.element) {
            if (a.text != b.text) return Differ(d, step, Quote(a.text), Quote(b.text));
            continue;
        }
        if (Str(a.element->getTagName()) != Str(b.element->getTagName()))
            return Differ(d, step, Describe(a), Describe(b));
        if (CompareElements(a.element, b.element, step, d)) return true;
    }
    return false;
}

// Remembers the first error of a parse.
class FirstError : public xml::ErrorHandler {
public:
    void warning(const xml::SAXParseException&) override {}
    void error(const xml::SAXParseException& e) override { Note(e); }
    void fatalError(const xml::SAXParseException& e) override { Note(e); }
    void resetErrors() override {}
    std::string message;

private:
    void Note(const xml::SAXParseException& e) {
        if (!message.empty()) return;
        message = "line " + std::to_string(e.getLineNumber()) + ", column " +
                  std::to_string(e.getColumnNumber()) + ": " + korvel::ToUtf8(Str(e.getMessage()));
    }
};

// The most entity references a document may expand, nested ones included. The XML a run
// writes never declares an entity, so an expected file that needs more is not one a run could
// match; without a limit a few hundred bytes of nested entities ("billion laughs") expand to
// gigabytes and hold the comparison for minutes.
constexpr XMLSize_t kEntityExpansionLimit = 100;

// A parser that reads the bytes alone: no DTD or other outside file is fetched, and entities
// the document declares expand at most kEntityExpansionLimit times in all.
std::unique_ptr<xml::XercesDOMParser> Parse(std::string_view bytes, FirstError& errors) {
    // The security manager holds only the limit and is read during parse(); one serves every
    // thread.
    static xml::SecurityManager* const security = [] {
        auto* s = new xml::SecurityManager;
        s->setEntityExpansionLimit(kEntityExpansionLimit);
        return s;
    }();
    auto parser = std::make_unique<xml::XercesDOMParser>();
    parser->setValidationScheme(xml::XercesDOMParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setLoadExternalDTD(false);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(security);
    // An entity reference stands for its text: the tree holds that text, as the run's does.
    parser->setCreateEntityReferenceNodes(false);
    parser->setErrorHandler(&errors);
    xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                  "xml");
    try {
        parser->parse(source);
    } catch (...) {
        if (errors.message.empty()) errors.message = "unreadable";
    }
    if (!parser->getDocument() || !parser->getDocument()->getDocumentElement())
        if (errors.message.empty()) errors.message = "no document element";
    return parser;
}

// The first differing byte, with its line and column (1-based) and a few bytes of each side.
void ByteDifference(std::string_view x, std::string_view y, XmlDifference& d) {
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (x[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    auto excerpt = [&](std::string_view s) {
        if (at >= s.size()) return std::string(kNothing);
        return Quote(korvel::FromUtf8(s.substr(at, 20)));
    };
    d.same = false;
    d.expected = excerpt(x);
    d.actual = excerpt(y);
    d.message = "byte " + std::to_string(at) + " (line " + std::to_string(line) + ", column " +
                std::to_string(column) + "): " + d.expected + " ≠ " + d.actual;
}

// The document indented one element a line through the serializer, or the bytes as they are
// when they do not parse; split into lines.
std::vector<std::string> IndentedLines(std::string_view bytes) {
    FirstError errors;
    auto parser = Parse(bytes, errors);
    std::string text(bytes);
    if (errors.message.empty()) {
        korvel::StringFormatTarget target;
        if (korvel::SerializeDocument(parser->getDocument(), u"UTF-8", true, target))
            text = std::move(target.data);
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

XmlDifference CompareXml(std::string_view expected, std::string_view actual) {
    XmlDifference d;
    if (expected == actual) return d;
    FirstError ex, ey;
    auto px = Parse(expected, ex);
    auto py = Parse(actual, ey);
    if (!ex.message.empty() || !ey.message.empty()) {
        d.same = false;
        d.message = !ex.message.empty() ? "the expected XML is not well-formed: " + ex.message
                                        : "the output is not well-formed: " + ey.message;
        return d;
    }
    const xml::DOMElement* x = px->getDocument()->getDocumentElement();
    const xml::DOMElement* y = py->getDocument()->getDocumentElement();
    const std::string root = "/" + korvel::ToUtf8(Str(x->getTagName()));
    if (Str(x->getTagName()) != Str(y->getTagName())) {
        Differ(d, root, Quote(u"<" + Str(x->getTagName()) + u">"),
               Quote(u"<" + Str(y->getTagName()) + u">"));
        return d;
    }
    if (!CompareElements(x, y, root, d)) ByteDifference(expected, actual, d);
    return d;
}

std::string XmlDiffLines(std::string_view expected, std::string_view actual) {
    if (expected == actual) return {};
    const std::vector<std::string> x = IndentedLines(expected), y = IndentedLines(actual);
    // Equal lines at both ends need no search; the middle is aligned by its longest common
    // subsequence when that table stays small, else shown whole as removed and added.
    size_t head = 0;
    while (head < x.size() && head < y.size() && x[head] == y[head]) ++head;
    size_t tail = 0;
    while (tail < x.size() - head && tail < y.size() - head &&
           x[x.size() - 1 - tail] == y[y.size() - 1 - tail])
        ++tail;
    const size_t n = x.size() - head - tail, m = y.size() - head - tail;
    struct Op {
        char kind;    // ' ', '-', '+'
        size_t line;  // in x for ' ' and '-', in y for '+'
    };
    std::vector<Op> ops;
    for (size_t i = 0; i < head; ++i) ops.push_back({' ', i});
    constexpr size_t kMaxCells = 4'000'000;
    if (n * m <= kMaxCells) {
        std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);  // suffix lengths
        auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = x[head + i] == y[head + j] ? at(i + 1, j + 1) + 1
                                                      : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && x[head + i] == y[head + j]) {
                ops.push_back({' ', head + i});
                ++i;
                ++j;
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                ops.push_back({'-', head + i++});  // removals first, as diff shows them
            } else {
                ops.push_back({'+', head + j++});
            }
        }
    } else {
        for (size_t i = 0; i < n; ++i) ops.push_back({'-', head + i});
        for (size_t j = 0; j < m; ++j) ops.push_back({'+', head + j});
    }
    for (size_t i = 0; i < tail; ++i) ops.push_back({' ', x.size() - tail + i});

    // Three lines of context around each change.
    constexpr size_t kContext = 3;
    std::vector<char> shown(ops.size(), 0);
    for (size_t k = 0; k < ops.size(); ++k)
        if (ops[k].kind != ' ')
            for (size_t c = k >= kContext ? k - kContext : 0; c < ops.size() && c <= k + kContext;
                 ++c)
                shown[c] = 1;
    std::string out;
    bool gap = true;
    for (size_t k = 0; k < ops.size(); ++k) {
        if (!shown[k]) {
            gap = true;
            continue;
        }
        if (gap) out += "@@ line " + std::to_string(ops[k].line + 1) + "\n";
        gap = false;
        const std::string& text = ops[k].kind == '+' ? y[ops[k].line] : x[ops[k].line];
        out += std::string(1, ops[k].kind) + text + "\n";
    }
    return out;
}

}  // namespace document
