/*
 * Implements the XML engine: interface lookup, a factory that makes commands and the one known
 * condition, and replays of the live records in order, either into a DOM (Generate, optionally
 * noting each record's node) or into a sink (Replay). It also serializes the Xerces-C
 * initialisation count under one mutex. On top of that count sit XmlPlatform, a scoped guard, and
 * GeneratedDocument, which pairs a document with one initialisation. BuildDocument initialises the
 * library before any DOM call, creates the doctype and document element, and then replays the
 * records. Every failure returns an empty document, after whatever had been made has been released
 * and the initialisation balanced.
 */
#include "runtime/xml_parser_process.h"

#include <mutex>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "runtime/parser_cmd.h"
#include "runtime/regular_cond.h"
#include "runtime/xml_writer.h"

namespace korvel {

using namespace xercesc_3_2;

XmlParserProcess::XmlParserProcess() {
    // The strong holder is temporary: the count goes back to the creator's single reference.
    factory_ = iface_reference<IParserObjectFactory, IParserObjectFactory_IID>(
        object(static_cast<iobject*>(static_cast<object_base*>(this))));
}

// Any id not handled here is passed on to the base class.
void* XmlParserProcess::query_interface(const iid& id) noexcept {
    if (id == IXmlParserProcess_IID::get()) return static_cast<IXmlParserProcess*>(this);
    if (id == IParserObjectFactory_IID::get()) return static_cast<IParserObjectFactory*>(this);
    return ParserProcess::query_interface(id);
}

object XmlParserProcess::CreateCmd(const iid& classId) { return CreateParserCmd(classId); }

object XmlParserProcess::CreateCond(const iid& classId) {
    // Only RegularParserCond is known; any other id answers an empty object.
    if (classId == RegularParserCond::kClassId) return make_object<RegularParserCond>();
    return object();
}

bool XmlParserProcess::Generate(DOMDocument* document, DOMNode* root) {
    // `current` is passed by address so that each record can move it, for example down into a new
    // element or back out of one.
    DOMNode* current = root;
    const RecordLog& log = Records();
    for (int i = 0, n = log.depth(); i < n; ++i)
        if (!GenerateRecord(log.At(static_cast<size_t>(i)), document, &current)) return false;
    return true;
}

bool XmlParserProcess::Generate(DOMDocument* document, DOMNode* root, std::vector<DOMNode*>& made) {
    DOMNode* current = root;
    const RecordLog& log = Records();
    // Every entry starts as null, so on an early false the entries from the failing record onward
    // stay null.
    made.assign(static_cast<size_t>(log.depth()), nullptr);
    for (int i = 0, n = log.depth(); i < n; ++i) {
        const RecordView r = log.At(static_cast<size_t>(i));
        DOMNode* before = current;
        if (!GenerateRecord(r, document, &current)) return false;
        DOMNode*& node = made[static_cast<size_t>(i)];
        switch (r.kind) {
            case RecordKind::kPushTag:
                // A PushTag that leaves `current` where it was made no element.
                if (current != before) node = current;
                break;
            case RecordKind::kText:
                // The text record appended its node as the last child of `current`.
                if (!r.value.empty()) node = current->getLastChild();
                break;
            case RecordKind::kAttr:
                if (!r.name.empty() && !r.value.empty())
                    node = static_cast<DOMElement*>(current)->getAttributeNode(r.name.data());
                break;
            default:
                break;
        }
    }
    return true;
}

bool XmlParserProcess::Replay(IXmlRecordSink& sink) {
    const RecordLog& log = Records();
    for (int i = 0, n = log.depth(); i < n; ++i)
        if (!EmitRecord(log.At(static_cast<size_t>(i)), sink)) return false;
    return true;
}

// ---- platform and document lifetime
//
// The library counts its initialisations in a plain integer, and its first initialisation and
// last termination build and tear down its global state: neither may run on two threads at
// once. Every call of the program goes through these two, under one lock.

namespace {

std::mutex& InitialisationLock() {
    // A function-local static is built once, on first use, with thread-safe initialisation.
    static std::mutex lock;
    return lock;
}

}  // namespace

bool InitialiseXmlLibrary() noexcept {
    std::lock_guard<std::mutex> guard(InitialisationLock());
    try {
        // Initialize may throw; that is turned into false so the function stays noexcept.
        XMLPlatformUtils::Initialize();
        return true;
    } catch (...) {
        return false;
    }
}

void TerminateXmlLibrary() noexcept {
    std::lock_guard<std::mutex> guard(InitialisationLock());
    XMLPlatformUtils::Terminate();
}

// ok_ records whether this guard holds one initialisation; only then does the destructor give it
// back.
XmlPlatform::XmlPlatform() : ok_(InitialiseXmlLibrary()) {}

XmlPlatform::~XmlPlatform() {
    if (ok_) TerminateXmlLibrary();
}

GeneratedDocument& GeneratedDocument::operator=(GeneratedDocument&& o) noexcept {
    // On self-move nothing happens; otherwise this object's own document and initialisation are
    // given up before it takes over o's.
    if (this != &o) {
        reset();
        doc_ = std::exchange(o.doc_, nullptr);
        initialised_ = std::exchange(o.initialised_, false);
    }
    return *this;
}

void GeneratedDocument::reset() noexcept {
    if (doc_) {
        // The document is released while the library is still initialised; the Terminate call
        // follows after it.
        try {
            doc_->release();
        } catch (...) {
        }
        doc_ = nullptr;
    }
    if (initialised_) {
        TerminateXmlLibrary();
        initialised_ = false;
    }
}

bool IsAcceptedDocumentTag(const string& tag) {
    // The document element is created with no namespace, so a prefix is a namespace error.
    return !tag.empty() && tag.find(u':') == string::npos &&
           XMLChar1_0::isValidName(tag.c_str(), tag.size());
}

GeneratedDocument BuildDocument(XmlParserProcess& engine, const DocumentSettings& settings,
                                std::vector<DOMNode*>* made) {
    NoteXmlFailure();
    GeneratedDocument out;
    // Once initialised_ is set, each early return destroys `out`, whose reset releases any
    // document and terminates the library once, keeping the count balanced.
    if (!InitialiseXmlLibrary()) return out;
    out.initialised_ = true;
    try {
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(nullptr);
        if (!impl) return GeneratedDocument();
        // A name the DOM would reject is refused before anything is created: a document whose
        // construction throws half way would leave the document type owned by nobody.
        if (!IsAcceptedDocumentTag(settings.documentTag)) return GeneratedDocument();
        DOMDocumentType* doctype = nullptr;
        if (!settings.doctypeName.empty()) {
            doctype = impl->createDocumentType(
                settings.doctypeName.c_str(), settings.publicId.c_str(), settings.systemId.c_str());
            if (!doctype) return GeneratedDocument();
        }
        DOMDocument* doc = impl->createDocument(nullptr, settings.documentTag.c_str(), doctype,
                                                XMLPlatformUtils::fgMemoryManager);
        if (!doc) {
            // A document type that no document took is released here, so nothing is left owned by
            // nobody.
            if (doctype) doctype->release();
            return GeneratedDocument();
        }
        out.doc_ = doc;
        DOMElement* root = doc->getDocumentElement();
        // When `made` is given, the overload that fills it is used.
        if (!root || !(made ? engine.Generate(doc, root, *made) : engine.Generate(doc, root)))
            return GeneratedDocument();
        return out;
    } catch (...) {
        // Any exception from the DOM ends here; `out` is destroyed on the way out and releases
        // what it holds.
        NoteXmlFailure();
        return GeneratedDocument();
    }
}

}  // namespace korvel
