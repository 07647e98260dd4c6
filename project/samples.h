// The sample texts of a project and the comparison of a run's XML with the expected one.
//
// A project NAME.gvr may keep a folder NAME.samples/ beside it. Each sample is a pair of files
// with one stem: X.txt, a test text, and X.xml, the XML a run of X.txt must write, byte for
// byte. A text without its XML is a sample with no expectation yet. The project file knows
// nothing of the folder; the folder is found by the project's path alone.
//
// Comparing. Equal bytes pass. Otherwise both documents are parsed and walked in step, and the
// first place where they part is named as an element path in the manner of XPath
// ("/table/record[3]/value[2]", an index wherever an element has siblings of its name in
// either document, "/@id" for an attribute, "/text()" for text), with both values. When the
// trees agree and only the bytes do not (the declaration, the DOCTYPE, the form of an escape),
// the first differing byte is named instead, so a difference is never reported as none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace document {

struct Sample {
    std::string name;      // the text's file name, "x.txt"
    std::string textPath;  // DIR/x.txt
    std::string xmlPath;   // DIR/x.xml, whether or not it exists
    bool hasExpected = false;
};

// "DIR/NAME.samples" for "DIR/NAME.gvr" (or any other extension, or none).
std::string SampleFolderOf(const std::string& projectPath);

// Every DIR/*.txt that is a regular file (or a link to one), sorted by name (bytewise, so the
// order does not depend on the locale). False with `error` set when the folder cannot be read.
bool FindSamples(const std::string& dir, std::vector<Sample>& samples, std::string& error);

struct XmlDifference {
    bool same = true;
    std::string path;      // where the documents part; empty for a byte difference
    std::string expected;  // the expected value there, as the message shows it (quoted)
    std::string actual;    // the value the run wrote there
    // "/table/record[3]/value[2]: 'x' ≠ 'y'", or "byte 40 (line 2, column 3): '…' ≠ '…'", or
    // "the expected XML is not well-formed: …".
    std::string message;
};

// Compares the XML a run wrote with the expected bytes. Needs the XML platform initialised
// (korvel::XmlPlatform); safe on several threads at once.
XmlDifference CompareXml(std::string_view expected, std::string_view actual);

// The whole difference, for a person to read: both documents indented one element a line
// (each as it is when it does not parse), compared line by line in the manner of a unified
// diff: "-" an expected line, "+" a line of the output, " " one they share; three shared lines
// around each change, and "@@ line N" (the line in the expected document, or in the output for
// an added line) before each run. Empty when the bytes are equal. Needs the XML platform
// initialised.
std::string XmlDiffLines(std::string_view expected, std::string_view actual);

}  // namespace document
