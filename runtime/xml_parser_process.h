// The engine class the build step instantiates: ParserProcess plus the object factory used by
// Load and the replay of the output records into a Xerces-C DOM document.
#pragma once

#include <utility>
#include <vector>

#include "runtime/document_settings.h"
#include "runtime/parser_process.h"

namespace korvel {

class XmlParserProcess : public ParserProcess,
                         public IXmlParserProcess,
                         public IParserObjectFactory {
public:
    // Points the factory reference at the object itself (weak, so no cycle forms).
    XmlParserProcess();

    // IXmlParserProcess: replays the live records, oldest first; stops at the first record that
    // answers false. Records that are not IXmlParserProcessGen are skipped.
    bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode* root) override;
    // The same, noting for each record the node it made: made[i] for record i is the element
    // of a PushTag, the text node of a text, the attribute node of an attribute; null for a
    // PopTag, a record that made nothing (an empty name or value) and another command's record.
    bool Generate(xercesc_3_2::DOMDocument* document, xercesc_3_2::DOMNode* root,
                  std::vector<xercesc_3_2::DOMNode*>& made);
    // Replays the live records into a sink (the streaming writer). Same rules as Generate.
    bool Replay(IXmlRecordSink& sink);

    // IParserObjectFactory
    object CreateCmd(const iid& classId) override;
    object CreateCond(const iid& classId) override;

    void* query_interface(const iid& id) noexcept override;
};

using XmlParserProcessHolder = iface_object<IXmlParserProcess, IXmlParserProcess_IID>;

// Xerces-C's initialisation and termination, counted by the library, under one lock for the
// whole program: any thread may call them. Initialise answers false when the library cannot
// start; each successful one needs its Terminate.
bool InitialiseXmlLibrary() noexcept;
void TerminateXmlLibrary() noexcept;

// Keeps the Xerces-C platform initialised while alive. Guards nest, on any thread (the count is
// changed under the lock above); a program keeps one for its whole run, so that a worker's
// guard moves the count only and never tears the library down.
class XmlPlatform {
public:
    XmlPlatform();
    ~XmlPlatform();
    XmlPlatform(const XmlPlatform&) = delete;
    XmlPlatform& operator=(const XmlPlatform&) = delete;
    bool ok() const noexcept { return ok_; }

private:
    bool ok_ = false;
};

// A generated DOM document together with the platform initialisation it needs. Releasing it
// (destructor or reset) releases the document, then shuts the DOM library down.
class GeneratedDocument {
public:
    GeneratedDocument() = default;
    GeneratedDocument(GeneratedDocument&& o) noexcept
        : doc_(std::exchange(o.doc_, nullptr)),
          initialised_(std::exchange(o.initialised_, false)) {}
    GeneratedDocument& operator=(GeneratedDocument&& o) noexcept;
    ~GeneratedDocument() { reset(); }

    xercesc_3_2::DOMDocument* get() const noexcept { return doc_; }
    explicit operator bool() const noexcept { return doc_ != nullptr; }
    void reset() noexcept;

private:
    friend GeneratedDocument BuildDocument(XmlParserProcess&, const DocumentSettings&,
                                           std::vector<xercesc_3_2::DOMNode*>*);
    xercesc_3_2::DOMDocument* doc_ = nullptr;
    bool initialised_ = false;
};

// True when the DOM accepts `tag` as the name of a namespace-less document element.
bool IsAcceptedDocumentTag(const string& tag);

// Builds the DOM document from the engine's records after a run with result 0: the document
// element is settings.documentTag, with a DOCTYPE when doctypeName is not empty. An empty
// result means the generation failed (any DOM refusal or exception); nothing is left behind.
// With `made`, the node each record made (see XmlParserProcess::Generate).
GeneratedDocument BuildDocument(XmlParserProcess& engine, const DocumentSettings& settings,
                                std::vector<xercesc_3_2::DOMNode*>* made = nullptr);

}  // namespace korvel
